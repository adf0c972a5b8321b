// Writes the software renderer's scenes as PNG files into the folder given,
// for a person to look at: argb-page-256x224.png, argb-touch-512x448.png,
// argb-sections-256x224.png.
#include <cstdio>
#include <string>

#include "platform/qp_png.h"
#include "tests/ui/menu_argb_scenes.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  struct Picture {
    const char *name;
    std::vector<uint32_t> (*make)(SceneHost *);
    int w, h;
  };
  const Picture pictures[] = {{"argb-page-256x224.png", scene_argb_page, 256, 224},
                              {"argb-touch-512x448.png", scene_argb_touch, 512, 448},
                              {"argb-sections-256x224.png", scene_argb_sections, 256, 224}};
  for (const Picture &p : pictures) {
    SceneHost host;
    auto px = p.make(&host);
    std::string path = dir + "/" + p.name;
    if (!qp_png_write_file(path.c_str(), px.data(), p.w, p.h, p.w)) {
      fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    printf("%s\n", path.c_str());
  }
  return 0;
}
