// The station's command messages: the code table, the size limits and the message layouts,
// one definition for every carrier (TCP, UDP datagrams, recording files, command streams).
#pragma once

#include "station/net/command_codes.h"
#include "station/net/message_limits.h"
#include "station/net/messages.h"
