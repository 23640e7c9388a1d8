#include "gui/CodeKeyTexts.h"

QString codeKeyProblemText(const MessageTable& messages, CodeKeyProblem problem)
{
    switch (problem) {
    case CodeKeyProblem::Empty:
        return messages.text(Message::CodeKeyEmpty);
    case CodeKeyProblem::NotTotpUri:
        return messages.text(Message::CodeKeyNotTotpUri);
    case CodeKeyProblem::NoSecret:
        return messages.text(Message::CodeKeyNoSecret);
    case CodeKeyProblem::SecretNotBase32:
        return messages.text(Message::CodeKeySecretNotBase32);
    case CodeKeyProblem::UnknownAlgorithm:
        return messages.text(Message::CodeKeyUnknownAlgorithm);
    case CodeKeyProblem::DigitsOutOfRange:
        return messages.text(Message::CodeKeyDigitsOutOfRange);
    case CodeKeyProblem::PeriodOutOfRange:
        return messages.text(Message::CodeKeyPeriodOutOfRange);
    }
    return messages.text(Message::CodeKeyEmpty);
}
