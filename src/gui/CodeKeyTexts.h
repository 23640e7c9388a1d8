#pragma once

#include "app/MessageTable.h"
#include "store/OneTimeCode.h"

// Why a text is no code key, in the message table's words.
QString codeKeyProblemText(const MessageTable& messages, CodeKeyProblem problem);
