// Hands a sign-in URL to the desktop's browser through xdg-open, without a
// shell: only http:// and https:// URLs, passed as one argument.
#pragma once

// 1 when the opener was started, else 0 (a refused scheme, or no opener:
// the URL is then printed on stderr for the user to visit).
int qnet_open_url(const char* url);
