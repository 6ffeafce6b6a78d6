#pragma once
// Writing register tables: the table write behind "Записать в ЭККА", one write record per
// row of the grid window's interval, and the one-record write the logo window uses.
#include "transfer/transfer_control.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kaltrix {

class t;

// Writes rows interval_start ... interval_end of the grid window (taken into the table
// first) as register records first_record ... on; with ctx.only_rows, only the rows it names
// (the counter and progress still cover the whole interval). Everything is reported to the
// user. Each record goes out in a frame of its own, or with ctx.gather_writes gathered with
// its neighbours (joined by 0x80). Only a frame confirms (start byte, the length field
// matching, end byte last). A frame never outlives the write and connection it was made for:
// one that cannot go out is dropped, not kept to join a later write's records. A frame whose
// answer never came whole is passed over, and
// ctx.unconfirmed_record is told the number of each of its records, as it is for the records
// of a frame sent when the connection was lost; three such frames in a row end the write
// ("ЭККА не отвечает! Подтверждено записей: N из M.", M the records to send). A lost
// connection is followed by how many the register confirmed ("Подтверждено записей: N из
// M."); any other end after records went out unconfirmed says how many ("Не подтверждено
// записей: K из M."). Records held back for gathering go out before the write ends; a stop
// sends none of them and counts them unconfirmed, and ends with one message: "Операция
// прервана. Подтверждено записей: N из M.". "Стоп" acts while an answer is
// awaited too. The managed buttons stay disabled and "Стоп" enabled until the write ends;
// then they are restored and stop_requested is 0. Only the channel's link_error is a lost
// connection; any other exception passes through once the buttons are restored.
void write_table(transfer_context& ctx, t& table);

// write_single_record: the connection was lost (the channel's link_error, or the peer closed)
// and handle_connection_loss has reported it.
inline constexpr int single_write_lost = -3;

// Sends "W<table>;<record>;" + record_text in a frame of its own (a frame left pending by
// write_table is dropped) and waits for the register's answer: any bytes, an answer that
// begins as a frame gathered whole as its length field gives it, any other taken at once with
// nothing of it left for the next answer. 0 once it came; -1 when none came whole or nothing could
// be sent; transaction_stopped when "Стоп" was seen while it was awaited; single_write_lost on a
// lost connection. Any other exception passes through.
int write_single_record(transfer_context& ctx, std::int32_t table_number,
                        std::int32_t record_number, std::string_view record_text);

} // namespace kaltrix
