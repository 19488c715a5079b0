// The sound system's own messages: its configuration complaints while devices are listed and
// opened (about forty of them on a machine without a sound card) stay out of the log and off the
// terminal. What went wrong is told by the result of the call that failed.
#pragma once

namespace platform {

void SilenceAlsaMessages();

}  // namespace platform
