// The command-stream buffers and the scratch streams of the station, built once at start.
#pragma once

class RecBuffer;
class RecBuffer2;
class TVox;
class MemoryStream;

// Built by CreateRelayBuffers at start, destroyed by TForm1::FormClose after every thread has stopped.
extern RecBuffer2* InRecBuffer;      // outgoing audio kept for later delivery
extern RecBuffer* RecBufferInst;     // the last received transmission
extern TVox* VoxInst;                // the VOX level history

// Scratch streams of the UDP receive threads, the TCP read handlers and the file sender.
extern MemoryStream* UdpReadStream;
extern MemoryStream* UdpReadStream2;
extern MemoryStream* SrvReadStream;
extern MemoryStream* CliReadStream;
extern MemoryStream* FileRxStream;
extern MemoryStream* FileTxStream;
extern MemoryStream* AdvTxStream;

// The buffer objects and scratch streams; destroyed only once no thread can reach them.
void CreateRelayBuffers();
void DestroyRelayBuffers();
