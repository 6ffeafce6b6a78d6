/*
 * Carries texts between code page 1251 and QString by way of UTF-8, and UTF-8 literals straight
 * into QString.
 */
#include "gui/qt_text.h"

#include "text/cp1251.h"

namespace kaltrix {

QString qt_text(const std::string& cp1251) {
    return QString::fromStdString(cp1251_to_utf8(cp1251));
}

std::string cp_text(const QString& text) {
    return utf8_to_cp1251(text.toStdString());
}

QString utf8_text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace kaltrix
