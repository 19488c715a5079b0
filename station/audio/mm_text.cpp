/*
 * Turns a nonzero result code into a log text with a symbolic name, found by a linear search of a
 * fixed table, and may also raise a message box.
 */
#include "station/audio/mm_text.h"

#include "platform/message_box.h"

namespace {

struct NamedResult {
    int32_t code;
    const char* name;
};

// Names as the logs have always shown them, trailing blanks included.
constexpr NamedResult ResultNames[] = {
    {1, "MMSYSERR_ERROR "},        {2, "MMSYSERR_BADDEVICEID "},  {3, "MMSYSERR_NOTENABLED "},
    {4, "MMSYSERR_ALLOCATED "},    {5, "MMSYSERR_INVALHANDLE"},   {6, "MMSYSERR_NODRIVER "},
    {7, "MMSYSERR_NOMEM "},        {8, "MMSYSERR_NOTSUPPORTED "}, {9, "MMSYSERR_BADERRNUM  "},
    {10, "MMSYSERR_INVALFLAG"},    {11, "MMSYSERR_INVALPARAM"},   {12, "MMSYSERR_HANDLEBUSY "},
    {13, "MMSYSERR_INVALIDALIAS "}, {14, "MMSYSERR_BADDB "},      {15, "MMSYSERR_KEYNOTFOUND "},
    {16, "MMSYSERR_READERROR "},   {17, "MMSYSERR_WRITEERROR "},  {18, "MMSYSERR_DELETEERROR "},
    {19, "MMSYSERR_VALNOTFOUND "}, {20, "MMSYSERR_NODRIVERCB "},  {21, "MMSYSERR_MOREDATA "},
    {32, "WAVERR_BADFORMAT "},     {33, "WAVERR_STILLPLAYING "},  {34, "WAVERR_UNPREPARED "},
    {35, "WAVERR_SYNC "},          {512, "ACMERR_NOTPOSSIBLE "},  {513, "ACMERR_BUSY "},
    {514, "ACMERR_UNPREPARED "},   {515, "ACMERR_CANCELED "},
};

const char* ResultName(int32_t code) {
    for (const auto& row : ResultNames)
        if (row.code == code) return row.name;
    // A code with no row, such as 22 or a negative one, gets an empty name, so the text ends with
    // the colon and its blank.
    return "";
}

}  // namespace

std::string MmResultText(int32_t code, int show) {
    // Zero gives an empty string and never a box.
    if (code == 0) return std::string();
    std::string text = " MMS Error " + std::to_string(code) + " : " + ResultName(code);
    // Negative codes get a text but never a box, and any show value other than 1 only builds the
    // text. Code 513 with show 1 shows " MMS Error 513 : ACMERR_BUSY ".
    if (code > 0 && show == 1) platform::ShowMessage(text);
    return text;
}
