/*
 * Creates the station's record buffers, VOX history and scratch streams at start and tears them
 * down at close. Both walk the same table of stream pointers.
 */
#include "station/audio/buffers.h"

#include "station/audio/memory_stream.h"
#include "station/audio/rec_buffer.h"
#include "station/audio/rec_buffer2.h"
#include "station/audio/vox.h"
#include "station/settings.h"

RecBuffer2* InRecBuffer = nullptr;
RecBuffer* RecBufferInst = nullptr;
TVox* VoxInst = nullptr;

MemoryStream* UdpReadStream = nullptr;
MemoryStream* UdpReadStream2 = nullptr;
MemoryStream* SrvReadStream = nullptr;
MemoryStream* CliReadStream = nullptr;
MemoryStream* FileRxStream = nullptr;
MemoryStream* FileTxStream = nullptr;
MemoryStream* AdvTxStream = nullptr;

namespace {
MemoryStream** const ScratchStreams[] = {&UdpReadStream, &UdpReadStream2, &SrvReadStream, &CliReadStream,
                                         &FileRxStream,  &FileTxStream,   &AdvTxStream};
}

void CreateRelayBuffers() {
    // Each object is built only while its pointer is null, so a repeated call keeps the objects
    // that already exist.
    if (InRecBuffer == nullptr) InRecBuffer = new RecBuffer2(RecBufferSize);
    if (RecBufferInst == nullptr) RecBufferInst = new RecBuffer(RecBufferSize);
    if (VoxInst == nullptr) VoxInst = new TVox();
    for (MemoryStream** stream : ScratchStreams)
        if (*stream == nullptr) *stream = new MemoryStream();
}

void DestroyRelayBuffers() {
    // The streams are only cleared and stay allocated. Each pointer is dereferenced, so
    // CreateRelayBuffers must have run first.
    for (MemoryStream** stream : ScratchStreams) (*stream)->Clear();
    delete RecBufferInst;
    RecBufferInst = nullptr;
    delete InRecBuffer;
    InRecBuffer = nullptr;
    delete VoxInst;
    VoxInst = nullptr;
}
