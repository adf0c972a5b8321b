# cmake -DSRC=<feedback file> -DDST=<stamp> -P cyc_feedback_stamp.cmake
#
# Keeps DST as the SHA-256 of SRC ("absent" while SRC does not exist) and
# rewrites it only when that changes, so a translation that depends on DST
# runs again exactly when a seed or capture file appears, changes or goes.
if(EXISTS "${SRC}")
  file(SHA256 "${SRC}" digest)
  set(now "sha256 ${digest}\n")
else()
  set(now "absent\n")
endif()
set(before "")
if(EXISTS "${DST}")
  file(READ "${DST}" before)
endif()
if(NOT before STREQUAL now)
  file(WRITE "${DST}" "${now}")
endif()
