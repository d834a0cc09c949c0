# Fails the build when the generated dice data differs from the recorded digest (the output
# must be the same on every build); the file is removed so the next build tries again.
file(SHA256 ${FILE} actual)
file(STRINGS ${DIGEST_FILE} expected LIMIT_COUNT 1)
if(NOT actual STREQUAL expected)
  file(REMOVE ${FILE})
  message(FATAL_ERROR "dice data digest ${actual} differs from the recorded ${expected} (${DIGEST_FILE})")
endif()
