// Stand-ins for the services of console/services.h that the frames, boot and screen code call,
// until their owners land: the least that keeps the frames sane.
#include "console/services.h"

#include "console/app/runner.h"

void update_punycode_encoding() {}

void update_audio_moment_cache() {}
