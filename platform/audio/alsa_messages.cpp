/*
 * Installs, once per process even across threads, an ALSA error handler that drops every library
 * message.
 */
#include "platform/audio/alsa_messages.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace platform {
namespace {

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceAlsaMessages() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(IgnoreAlsaMessage); });
}

}  // namespace platform
