// The load-by-id step: watches the foreground BBS download once per logical frame.
#pragma once

void update_load_download();
