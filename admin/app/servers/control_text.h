// Model texts are ANSI (code page 1252) bytes; controls hold Unicode.
#pragma once

#include "quorvel/core/codepage.h"

#include <QString>

#include <string>
#include <string_view>

namespace quorvel::admin::app {

inline QString ToControl(std::string_view ansi)
{
    return QString::fromStdString(codepage::ToUtf8(codepage::kCp1252, ansi));
}

inline std::string FromControl(const QString& text)
{
    return codepage::FromUtf8(codepage::kCp1252, text.toStdString());
}

}  // namespace quorvel::admin::app
