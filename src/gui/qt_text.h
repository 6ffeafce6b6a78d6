#pragma once
// Texts at the Qt boundary: the table values and wire texts in code page 1251, and the UTF-8
// literals of our own source (captions, messages).
#include <QString>
#include <string>

namespace kaltrix {

QString qt_text(const std::string& cp1251);
std::string cp_text(const QString& text);
QString utf8_text(const char* utf8);

} // namespace kaltrix
