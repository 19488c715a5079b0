// Stand-in: no file is sent yet; the caller goes on as after a send.
#include "station/net/file_send.h"

bool SendFile(const std::string&) { return true; }
