// Preloaded into the tests' own sound server alone, so that it drives the tests' plugin card as it
// drives a desktop's sound card: with timer scheduling. The server turns that off inside a virtual
// machine and for a PCM that is not a card; this library answers those two checks as a desktop's
// card would. Nothing else of the server changes.
#include <dlfcn.h>

#include <cstring>

namespace {

// The PCM the tests' server drives (tests/common/private_pulse.cpp): the library names a plugin's
// PCM by its name in the configuration.
constexpr const char* kCardPcmName = "relay_card";

using InfoGetCard = int (*)(const void* info);
using InfoGetName = const char* (*)(const void* info);

// The sound library's own function. The server loads it with its modules, outside the global
// scope, so it is looked up in the library already loaded rather than as the next definition.
template <typename Function>
Function Library(const char* name) {
    void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    return library != nullptr ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

// True when the caller at `address` is the server's check whether a PCM is a card.
bool AskedByCardCheck(void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_sname != nullptr &&
           std::strcmp(info.dli_sname, "pa_alsa_pcm_is_hw") == 0;
}

}  // namespace

extern "C" {

// The server is not in a virtual machine, whatever the processor says.
__attribute__((visibility("default"))) bool pa_running_in_vm(void) { return false; }

// The server's card counts as a card when the server asks whether it is one; every other
// question, and every other PCM, gets the library's own answer.
__attribute__((visibility("default"))) int snd_pcm_info_get_card(const void* info) {
    static const InfoGetCard real = Library<InfoGetCard>("snd_pcm_info_get_card");
    static const InfoGetName name = Library<InfoGetName>("snd_pcm_info_get_name");
    const int card = real != nullptr ? real(info) : -1;
    if (card >= 0 || name == nullptr || !AskedByCardCheck(__builtin_return_address(0))) return card;
    const char* pcmName = name(info);
    return pcmName != nullptr && std::strcmp(pcmName, kCardPcmName) == 0 ? 0 : card;
}

}  // extern "C"
