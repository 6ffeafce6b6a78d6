#pragma once
// The texts of the connection: the messages of the connect sequence and what the link
// display shows. UTF-8, shown through cp().
namespace kaltrix::link_text {

// Messages.
inline constexpr const char* cannot_connect = "Невозможно подключиться к IP-адресу";
inline constexpr const char* register_not_found = "Сервер не нашел регистратор с искомым ID_DEV!";
// "Ready" every time, but the connection never stayed up.
inline constexpr const char* connection_lost = "Ошибка! Потеряно соединение TCP/IP!";
inline constexpr const char* connected = "Успешно!";
// An identifier longer than the identifier message: identifier_too_long_before + its length
// in bytes + identifier_too_long_after. Nothing is connected.
inline constexpr const char* identifier_too_long_before = "Идентификатор ЭККА слишком длинный: ";
inline constexpr const char* identifier_too_long_after = " байт, допускается не более 9!";
// "Отмена" while connecting.
inline constexpr const char* connect_cancelled = "Подключение отменено.";

// The status label and the connect button.
inline constexpr const char* waiting_for_register = "Ожидание ЭККА!";
inline constexpr const char* register_connected = " подключена"; // after the register type
inline constexpr const char* not_connected = "Не подключена";
inline constexpr const char* no_connection = "Нет подключения"; // after "Отмена"
inline constexpr const char* refused_status = "Не подключена: регистратор не найден";
inline constexpr const char* connect_caption = "Подключить";
inline constexpr const char* disconnect_caption = "Отключить";

} // namespace kaltrix::link_text
