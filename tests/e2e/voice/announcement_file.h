// An announcement file as the record button stores one, laid out from the recording format and
// coded by the libgsm reference, with the reference's decode of it for comparing what plays.
#pragma once

#include "tests/common/gsm_reference.h"
#include "tests/common/rfile_image.h"
#include "tests/e2e/voice/audio_recorder.h"
#include "tests/e2e/voice/voice_station.h"

namespace voice_test {

// 10 quiet blocks then 40 of tone (below the silence threshold as silences, the rest as sound, the
// flush's block as the last), ended by R_FINISH.
inline Bytes AnnouncementFile(Bytes& decoded, double hertz = 600) {
    constexpr uint8_t kFinish = 255;
    const Bytes gsm = gsm_reference::ReferenceEncode(Tone(40, hertz));
    decoded = gsm_reference::ReferenceDecode(gsm);
    Bytes file = rfile_image::Header();
    file.insert(file.end(), 10, kSilence);
    const int blocks = static_cast<int>(gsm.size()) / kGsmBytes;
    for (int b = 0; b < blocks; ++b) {
        file.push_back(b + 1 == blocks ? kSoundLast : kSound);
        file.insert(file.end(), gsm.begin() + b * kGsmBytes, gsm.begin() + (b + 1) * kGsmBytes);
    }
    file.push_back(kFinish);
    return file;
}

}  // namespace voice_test
