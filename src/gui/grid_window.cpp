// TForm3 — the grid window (unit F_tabl)
#include "gui/grid_window.h"

#include "app/client_state.h"
#include "app/column_widths.h"
#include "app/settings.h"
#include "base/errors.h"
#include "base/file_dialog.h"
#include "base/platform.h"
#include "base/utf8_path.h"
#include "editor/cell_guard.h"
#include "editor/grid_fill.h"
#include "editor/row_marks.h"
#include "editor/table_file_ops.h"
#include "gui/cell_delegate.h"
#include "gui/grid_model.h"
#include "gui/qt_file_dialog.h"
#include "gui/qt_platform.h"
#include "link/tracing_channel.h"
#include "tables/table.h"
#include "text/cp1251.h"
#include "transfer/reading.h"
#include "transfer/transfer_text.h"
#include "transfer/write_proof.h"
#include "transfer/writing.h"
#include <set>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace kaltrix {

namespace {

// The window's geometry: client area, grid, interval group, and the lower right block of
// record counter, progress bar and three rows of three buttons.
constexpr int client_width = 777;
constexpr int client_height = 545;
constexpr int margin = 4;
constexpr int grid_width = 769;
constexpr int grid_height = 289;
constexpr int row_height = 24;
constexpr int default_column_width = 80;
constexpr int gap = block_button_gap;
// A cell's text keeps 3 pixels from each side, and the grid line takes one more.
constexpr int text_margins = 2 * 3 + 1;
constexpr int block_left = client_width - margin - block_width;
// What a close asked for while an operation runs is told.
constexpr const char* wait_for_operation = "Дождитесь окончания операции или нажмите «Стоп»";

} // namespace

TForm3::TForm3(grid_window_links links, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      caption_prefix_(cp("Зорвель Remote ")), links_(std::move(links)) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(qt_text(caption_prefix_));
    resize(client_width, client_height);
    setFont(form_font());
    // The right-to-left reading order with unchanged alignment has no Qt counterpart, and
    // mirroring would reverse the layout, so the window stays left to right.
    setLayoutDirection(Qt::LeftToRight);

    make_grid();
    make_interval_group();
    make_command_block();
    operations_ = standard_operations();

    // Each showing repaints the whole grid as it follows the records: about thirty a second
    // keep the progress smooth and cost a read a third of what sixty did. Nothing typed
    // during an operation can mark the table or enable a button behind its back.
    operation_ = new window_operation(this, view_interval_ms,
                                      {[this](bool running) {
                                           model_->set_locked(running);
                                           if (!running) {
                                               model_->announce_tints();
                                               update_edit_actions();
                                           }
                                       },
                                       [this] { show_pending_view(); },
                                       [this] { close_after_operation(); }});

    make_find_bar();
    make_column_width_rules();
    arrange_for_resizing();
}

void TForm3::make_grid() {
    model_ = new grid_model(this);
    delegate_ = new cell_delegate(this);

    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setGeometry(margin, margin, grid_width, grid_height);
    auto* titles = new fixed_cell_header(Qt::Horizontal, StringGrid1);
    auto* numbers = new fixed_cell_header(Qt::Vertical, StringGrid1);
    StringGrid1->setHorizontalHeader(titles);
    StringGrid1->setVerticalHeader(numbers);
    StringGrid1->setModel(model_);
    StringGrid1->setItemDelegate(delegate_);
    StringGrid1->setShowGrid(true);
    StringGrid1->setWordWrap(false);
    StringGrid1->setTabKeyNavigation(true);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setEditTriggers(
        QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
        QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    StringGrid1->setCornerButtonEnabled(false);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setMinimumSectionSize(0);
    titles->setDefaultSectionSize(default_column_width);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setFixedHeight(row_height);
    numbers->setSectionsClickable(false);
    numbers->setHighlightSections(false);
    numbers->setMinimumSectionSize(0);
    numbers->setDefaultSectionSize(row_height);
    numbers->setSectionResizeMode(QHeaderView::Fixed);
    numbers->setFixedWidth(default_column_width);
    // The view answers every change of a header text with a full relayout of the grid, which
    // repaints its frame and scroll bars at each fill. The headers' sizes never follow their
    // texts here (fixed row height, widths set by the layout), so the headers repainting
    // the changed sections themselves is all that such a change needs.
    disconnect(model_, &QAbstractItemModel::headerDataChanged, StringGrid1, nullptr);
    corner_ = StringGrid1->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (corner_ != nullptr) {
        corner_->installEventFilter(this);
    }
    connect_grid_editing();
}

void TForm3::connect_grid_editing() {
    // Typing, refused characters and edits, each recorded for undo as it is committed.
    StringGrid1->installEventFilter(this);
    connect(delegate_, &cell_delegate::character_typed, this,
            [this](const QString& key) { StringGrid1KeyPress(key); });
    connect(model_, &grid_model::cell_about_to_be_edited, this, [this](int row, int) {
        typing_before_.reset();
        if (const std::optional<edit_source> state = edit_state()) {
            typing_before_.emplace(*state, row, row);
        }
    });
    connect(model_, &grid_model::cell_edited, this, [this](int row, int column) {
        cell_changed(column, row);
        if (typing_before_) {
            if (const std::optional<edit_source> state = edit_state()) {
                history_.record(*typing_before_, *state);
            }
            typing_before_.reset();
            update_edit_actions();
        }
    });
    connect(delegate_, &cell_delegate::input_refused, this, [this] {
        StatusLabel->setText(utf8_text(
            "Символ не принят: \";\", перевод строки, 0x80 и символы вне кодовой страницы 1251 "
            "в ЭККА не передаются."));
    });
    model_->set_tint([this](int column, int row) { return cell_tint(column, row); });
}

void TForm3::make_interval_group() {
    GroupBox2 = new QGroupBox(utf8_text("Интервал кодирования"), this);
    GroupBox2->setGeometry(margin, margin + grid_height + 6, grid_width, 58);
    const QFontMetrics metrics(font());
    int x = 12;
    const auto place_field = [&](QLabel*& label, QLineEdit*& edit, const char* caption,
                                 const char* text, int edit_width) {
        label = new QLabel(utf8_text(caption), GroupBox2);
        const int label_width = metrics.horizontalAdvance(label->text()) + 5;
        label->setGeometry(x, 26, label_width, 22);
        x += label_width + 4;
        edit = new QLineEdit(utf8_text(text), GroupBox2);
        edit->setGeometry(x, 26, edit_width, 22);
        x += edit_width + 24;
    };
    place_field(Label1, Edit2, "Начало", "1", 70);
    place_field(Label2, Edit3, "Конец", "14000", 70);
    place_field(Label3, Edit4, "Номер первой записи в ЭККА:", "1", 70);
    CheckBox1 = new QCheckBox(utf8_text("Использовать"), GroupBox2);
    CheckBox1->setGeometry(x, 26, metrics.horizontalAdvance(CheckBox1->text()) + 30, 22);
    CheckBox1->hide();
}

void TForm3::make_command_block() {
    const int block_top = GroupBox2->geometry().bottom() + 14;
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Edit1->setGeometry(block_left, block_top, 80, 24);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(block_left + 80 + gap, block_top,
                              client_width - margin - (block_left + 80 + gap), 24);

    const int buttons_top = block_top + 24 + 14;
    const auto make_button = [&](const char* caption, int column, int row) {
        return make_block_button(this, caption, {block_left, buttons_top}, column, row);
    };
    Button6 = make_button("Стоп", 0, 0);
    Button4 = make_button("Записать в ЭККА", 1, 0);
    Button8 = make_button("Очистить", 2, 0);
    Button3 = make_button("Открыть", 0, 1);
    Button9 = make_button("Прочитать из ЭККА", 1, 1);
    Button16 = make_button("Очистить таблицу", 2, 1);
    Button2 = make_button("Сохранить", 0, 2);
    Button10 = make_button("О программе", 1, 2);
    Button1 = make_button("Закрыть", 2, 2);
    set_panel_buttons({Button1, Button2, Button3, Button4, Button8, Button9, Button10, Button16},
                      Button6);
    Button6->setEnabled(false);
    Button4->setEnabled(false);
    Button8->setEnabled(false); // no handler: stays disabled

    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button16, &QPushButton::clicked, this, [this] { Button16Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    const std::pair<QPushButton*, const char*> tips[] = {
        {Button6, "Остановить идущую операцию"},
        {Button4, "Записать интервал таблицы в ЭККА"},
        {Button8, "Не используется"},
        {Button3, "Загрузить таблицу из файла"},
        {Button9, "Прочитать интервал таблицы из ЭККА"},
        {Button16, "Очистить таблицу в окне"},
        {Button2, "Сохранить таблицу в файл"},
        {Button10, "Сведения о программе"},
        {Button1, "Закрыть окно (Esc)"},
    };
    for (const auto& [button, tip] : tips) {
        button->setToolTip(utf8_text(tip));
    }
}

void TForm3::make_find_bar() {
    // Below the interval group, as the counter and the buttons are.
    const int block_top = GroupBox2->geometry().bottom() + 14;
    // The find bar and the status line, in the free space left of the button block.
    FindBar = new QWidget(this);
    FindBar->setObjectName(QStringLiteral("FindBar"));
    FindBar->setGeometry(margin, block_top, block_left - 2 * margin, 24);
    auto* find_row = new QHBoxLayout(FindBar);
    find_row->setContentsMargins(0, 0, 0, 0);
    find_row->setSpacing(4);
    find_row->addWidget(new QLabel(utf8_text("Найти:"), FindBar));
    FindEdit = new QLineEdit(FindBar);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    // Out of the Tab order: a button disabled by an operation must not hand it the focus.
    FindEdit->setFocusPolicy(Qt::ClickFocus);
    FindEdit->setToolTip(utf8_text("Следующая: Enter или F3, предыдущая: Shift+F3"));
    find_row->addWidget(FindEdit, 1);
    FindClose = new QToolButton(FindBar);
    FindClose->setObjectName(QStringLiteral("FindClose"));
    FindClose->setText(utf8_text("×"));
    FindClose->setToolTip(utf8_text("Закрыть поиск (Esc)"));
    FindClose->setAutoRaise(true);
    find_row->addWidget(FindClose);
    FindBar->hide();
    connect(FindClose, &QToolButton::clicked, this, [this] { hide_find_bar(); });
    connect(FindEdit, &QLineEdit::returnPressed, this, [this] { find_next(); });
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setGeometry(margin, block_top + 30, block_left - 2 * margin, 40);
    StatusLabel->setWordWrap(true);
    StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { show_find_bar(); });
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(next, &QShortcut::activated, this, [this] { find_next(); });
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    connect(previous, &QShortcut::activated, this, [this] { find_next(true); });
    auto* go_to = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
    connect(go_to, &QShortcut::activated, this, [this] { ask_row_to_go_to(); });
}

void TForm3::make_column_width_rules() {
    auto* titles = static_cast<fixed_cell_header*>(StringGrid1->horizontalHeader());
    // Widths the user drags stay for the table; double-click on a divider and the titles'
    // context menu fit columns to their texts.
    connect(titles, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!setting_widths_) {
            remember_width(column, width);
        }
    });
    connect(titles, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int column) { fit_column_to_texts(column); });
    make_cell_menu();
    titles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(titles, &QHeaderView::customContextMenuRequested, this, [this, titles](QPoint at) {
        QMenu menu(this);
        menu.addAction(utf8_text("Подогнать ширину всех столбцов"), this,
                       [this] { fit_all_columns_to_texts(); });
        menu.exec(titles->mapToGlobal(at));
    });
}

void TForm3::arrange_for_resizing() {
    // The grid takes the room the window gains or gives; the interval group, the find bar
    // and the status line follow its width, the counter, the progress bar and the buttons
    // keep to the lower right corner.
    follow_ = follow_layout(QSize(client_width, client_height));
    follow_.add(StringGrid1, follow_layout::grow);
    for (QWidget* wide :
         {static_cast<QWidget*>(GroupBox2), FindBar, static_cast<QWidget*>(StatusLabel)}) {
        follow_.add(wide, follow_layout::move_down | follow_layout::right);
    }
    for (QWidget* corner :
         std::initializer_list<QWidget*>{Edit1, ProgressBar1, Button6, Button4, Button8, Button3,
                                         Button9, Button16, Button2, Button10, Button1}) {
        follow_.add(corner, follow_layout::move_right | follow_layout::move_down);
    }
    // Smallest: the interval fields whole, a find bar beside the buttons, four grid rows.
    int fields_end = 0;
    for (const QWidget* field : GroupBox2->findChildren<QWidget*>()) {
        if (!field->isHidden()) {
            fields_end = std::max(fields_end, field->geometry().right());
        }
    }
    constexpr int least_find_bar = 160;
    setMinimumSize(
        std::max(fields_end + 12 + 2 * margin, block_width + 3 * margin + least_find_bar),
        client_height - grid_height + 4 * row_height);
}

void TForm3::resizeEvent(QResizeEvent* event) {
    follow_.apply(size());
    QDialog::resizeEvent(event);
}

TForm3::~TForm3() {
    store_user_widths();
    // An editor still open commits its text while the view goes down, when this window is
    // no longer one to mark rows in.
    disconnect(model_, &grid_model::cell_about_to_be_edited, this, nullptr);
    disconnect(model_, &grid_model::cell_edited, this, nullptr);
}

void TForm3::make_cell_menu() {
    CellMenu = new QMenu(this);
    CellMenu->setObjectName(QStringLiteral("CellMenu"));
    UndoAction = CellMenu->addAction(utf8_text("Отменить"), this, [this] { undo_edit(); });
    UndoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    RedoAction = CellMenu->addAction(utf8_text("Повторить"), this, [this] { redo_edit(); });
    RedoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    CellMenu->addSeparator();
    QAction* copy = CellMenu->addAction(utf8_text("Копировать"), this, [this] { copy_cells(); });
    copy->setShortcut(QKeySequence::Copy);
    QAction* paste = CellMenu->addAction(utf8_text("Вставить"), this, [this] { paste_cells(); });
    paste->setShortcut(QKeySequence::Paste);
    // The keys themselves reach the grid (eventFilter); in the menu they are only shown.
    for (QAction* action : CellMenu->actions()) {
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(CellMenu, &QMenu::aboutToShow, this, [this, paste] {
        update_edit_actions();
        paste->setEnabled(!operation_->running());
    });
    update_edit_actions();
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { CellMenu->popup(StringGrid1->viewport()->mapToGlobal(at)); });
}

void TForm3::set_table_operations(table_operations operations) {
    operations_ = std::move(operations);
}

table_operations TForm3::standard_operations() {
    return {
        [this](t& table) {
            run_on_link([&](transfer_context& ctx, const transfer_settings&) {
                ctx.marks = &links_.state.marks[&table];
                bool read_done = false;
                read_into_grid(ctx, table,
                               grid_preparation{[this](t& shown) { LayoutGrid(*this, shown); },
                                                [&](t& shown) {
                                                    read_done = true;
                                                    return ShowTable(links_.state.current_table,
                                                                     *this, shown);
                                                }});
                // The rows read now show what the register holds.
                if (read_done) {
                    links_.state.changed.unmark(table, table.get_interval_start(),
                                                table.get_interval_end());
                    fit_columns_to_contents();
                }
            });
        },
        [this](t& table) {
            run_on_link([&](transfer_context& ctx, const transfer_settings& settings) {
                ctx.marks = &links_.state.marks[&table];
                ctx.ask = [this](const std::string& question) {
                    return ask_yes_no(this, question);
                };
                // The records about to be overwritten kept first; without them, nothing is sent.
                if (!settings.backup_dir.empty() &&
                    !save_before_image(ctx, table,
                                       path_of_utf8(cp1251_to_utf8(settings.backup_dir)))) {
                    return;
                }
                write_changed(ctx, table, settings.write_changed_only, settings.verify_writes);
            });
        },
        [this](t& table) {
            run_on_files([&](table_file_context& ctx) {
                if (SaveTableFile(ctx, table) == file_result::done) {
                    // Kept in a file now: the changes no longer wait to be written or saved.
                    // The file holds the table's rows, so a row typed into since the last
                    // read, write or open is not in it and stays edited.
                    row_marks& saved = links_.state.marks[&table];
                    for (std::int32_t r = table.get_interval_start(); r <= table.get_interval_end();
                         ++r) {
                        if (saved.at(r - 1).tint == row_tint::edited && grid_row_stored(table, r)) {
                            saved.set(r - 1, {saved.at(r - 1).known, row_tint::none});
                        }
                    }
                    if (chosen_file_) {
                        say_file_done(
                            "Сохранено записей: ",
                            table.get_interval_end() - table.get_interval_start() + 1,
                            with_default_extension(*chosen_file_, table.get_default_ext()));
                    }
                }
            });
        },
        [this](t& table) {
            run_on_files([&](table_file_context& ctx) {
                // Only the rows the file filled: those past a short file's last record still
                // hold what they held, and a changed-only write must not send them.
                std::int32_t loaded = 0;
                if (OpenTableFile(ctx, table, &loaded) == file_result::done) {
                    const std::int32_t start = table.get_interval_start();
                    links_.state.changed.mark(table, start, start + loaded - 1);
                    links_.state.marks[&table].set_range(start - 1, start + loaded - 2, {true});
                    fit_columns_to_contents();
                    if (chosen_file_) {
                        say_file_done("Загружено записей: ", loaded, *chosen_file_);
                    }
                }
            });
        },
    };
}

t* TForm3::selected_table() const {
    if (!links_.selection) {
        return nullptr;
    }
    return resolve_selected_table(links_.selection(), links_.state.tables);
}

void TForm3::run_on_link(
    const std::function<void(transfer_context&, const transfer_settings&)>& transfer) {
    client_state& state = links_.state;
    if (!state.socket) {
        return;
    }
    if (!state.socket->is_open()) {
        // Dropped by the relay while the window stood idle: the main window shows it down.
        links_.ui.show_message(cp("Нет подлючения!"));
        return;
    }
    transfer_context ctx{state.transfer, *state.socket, links_.ui, *this, links_.display};
    ctx.current_table = state.current_table;
    // "Пакетная обработка": ticked and never shown, so normally always true.
    ctx.batch_write = links_.batch_write ? links_.batch_write() : true;
    // Read at each transfer, so that an edit of Kaltrix.ini counts without a restart.
    const transfer_settings settings = load_transfer_settings(state.settings_file);
    ctx.gather_writes = settings.gather_writes;
    ctx.read_ahead = settings.read_ahead;
    // The next request goes out as soon as an answer is whole, while its records are shown.
    ctx.request_ahead = true;
    if (auto* traced = dynamic_cast<tracing_channel*>(state.socket.get())) {
        ctx.note = [traced](const std::string& what) { traced->note(what); };
    }
    transfer(ctx, settings);
}

row_marks& TForm3::marks() {
    static row_marks none;
    t* current = links_.state.current_table;
    return current != nullptr ? links_.state.marks[current] : none;
}

QColor TForm3::cell_tint(int column, int row) const {
    const t* current = links_.state.current_table;
    if (current == nullptr || row < 1 || column < 1) {
        return {};
    }
    const string_grid& cells = model_->grid();
    if (number_misfit(*current, column - 1, cells.cell(column, row))) {
        return {255, 176, 96}; // orange: a number the register would not read
    }
    const auto found = links_.state.marks.find(current);
    const row_mark mark =
        found != links_.state.marks.end() ? found->second.at(row - 1) : row_mark{};
    switch (mark.tint) {
    case row_tint::unconfirmed:
    case row_tint::mismatched:
        return {244, 180, 180}; // red: the register did not confirm it, or holds otherwise
    case row_tint::edited:
        return {255, 241, 168}; // yellow: changed, neither written nor saved
    case row_tint::none:
        break;
    }
    if (!mark.known) {
        for (int c = 1; c < cells.column_count(); ++c) {
            if (!cells.cell(c, row).empty()) {
                return {214, 214, 214}; // grey: text no read or open of this run put here
            }
        }
    }
    return {};
}

void TForm3::show_tint_legend() {
    const row_marks& shown = marks();
    QStringList parts;
    if (shown.any_tint(row_tint::unconfirmed) || shown.any_tint(row_tint::mismatched)) {
        parts << utf8_text("красные строки ЭККА не подтвердил или хранит иначе");
    }
    if (shown.any_edited()) {
        parts << utf8_text("жёлтые изменены и не записаны");
    }
    parts << utf8_text("серые не прочитаны");
    parts << utf8_text("оранжевые ячейки не читаются ЭККА как число");
    StatusLabel->setText(utf8_text("Цвета: ") + parts.join(QStringLiteral("; ")) +
                         QLatin1Char('.'));
}

void TForm3::cell_changed(int column, int row) {
    note_edited_row(row);
    marks().edited(row - 1);
    if (t* current = links_.state.current_table;
        current != nullptr &&
        number_misfit(*current, column - 1, model_->grid().cell(column, row))) {
        StatusLabel->setText(utf8_text("Не число в числовом столбце: строка ") +
                             QString::number(row) + utf8_text(" «") +
                             qt_text(current->get_title(column - 1)) + utf8_text("»."));
    }
}

void TForm3::note_edited_row(int row) {
    if (t* current = links_.state.current_table) {
        links_.state.changed.mark(*current, row, row);
    }
}

void TForm3::write_changed(transfer_context& ctx, t& table, bool changed_only, bool verify) {
    // The write clears the marks of the rows it sent and the register confirmed; it copies
    // them first, since the write itself may mark nothing but reads the set throughout.
    changed_rows& marks = links_.state.changed;
    const std::set<std::int32_t> changed = marks.of(table);
    // Model rows of grid rows first ... last that are marked changed.
    const auto changed_within = [&](std::int32_t first, std::int32_t last) {
        return std::distance(changed.lower_bound(first - 1), changed.upper_bound(last - 1));
    };
    if (changed_only) {
        ctx.only_rows = &changed;
        try {
            if (changed_within(to_int(start_text()), to_int(end_text())) == 0) {
                links_.ui.show_message(cp("Изменений нет — ничего не записано."));
                return;
            }
        } catch (const conversion_error&) {
            // The write itself reports the field that holds no number.
        }
    }
    std::vector<std::int32_t> unconfirmed;
    ctx.unconfirmed_record = [&](std::int32_t record) { unconfirmed.push_back(record); };
    set_progress(0); // what the write got through, also when it is refused at once
    write_table(ctx, table);
    if (!ctx.socket.is_connected()) {
        return; // a lost connection: the marks stay
    }
    const int walked = progress();
    marks.confirm_write(table, walked, unconfirmed);
    if (changed_only && walked > 0) {
        // The bar went over every row of the interval; say what actually went out.
        const std::int32_t start = table.get_interval_start();
        const std::int32_t end = table.get_interval_end();
        const auto sent = changed_within(start, end);
        const auto written =
            std::max<std::ptrdiff_t>(0, sent - static_cast<std::ptrdiff_t>(unconfirmed.size()));
        StatusLabel->setText(utf8_text("Записано изменённых записей: ") + QString::number(written) +
                             utf8_text(", без изменений: ") +
                             QString::number(end - start + 1 - sent) + QLatin1Char('.'));
    }
    const std::int64_t count =
        std::int64_t{table.get_interval_end()} - table.get_interval_start() + 1;
    // Only a write that went through its whole interval is read back.
    if (verify && walked >= count) {
        const verification checked = verify_written(ctx, table);
        for (const record_difference& d : checked.differences) {
            marks.mark(table, d.model_row + 1, d.model_row + 1); // the register holds otherwise
        }
        if (!checked.differences.empty()) {
            ctx.ui.show_message(count_message(transfer_text::verify_mismatch,
                                              std::ssize(checked.differences), checked.compared));
        }
    }
}

void TForm3::run_on_files(const std::function<void(table_file_context&)>& operation) {
    client_state& state = links_.state;
    chosen_file_.reset();
    naming_dialog dialog(links_.dialog, chosen_file_);
    table_file_context ctx{
        *this, links_.ui, dialog, state.transfer.buffer.stop_requested,
        [this](t& shown) { return ShowTable(links_.state.current_table, *this, shown); }};
    // CSV is offered beside the table's files, written with the separator Kaltrix.ini names.
    ctx.csv_by_name =
        csv_options{.separator = load_transfer_settings(state.settings_file).csv_separator};
    operation(ctx);
}

void TForm3::say_file_done(const char* what_utf8, std::int32_t records,
                           const std::filesystem::path& file) {
    StatusLabel->setText(utf8_text(what_utf8) + QString::number(records) + utf8_text(", файл ") +
                         QString::fromStdString(utf8_of(file.filename())));
}

// Handlers

void TForm3::run_transfer_handler(const std::function<void(t&)>& transfer) {
    run_operation_handler([&] {
        run_transfer_sequence(*this, links_.ui, links_.state.transfer.buffer.stop_requested,
                              selected_table(), transfer);
    });
}

void TForm3::Button9Click() {
    run_transfer_handler(operations_.read);
}

void TForm3::Button4Click() {
    run_transfer_handler(operations_.write);
    const row_marks& written = marks();
    if (written.any_tint(row_tint::unconfirmed) || written.any_tint(row_tint::mismatched)) {
        show_tint_legend();
    }
}

void TForm3::Button2Click() {
    if (t* table = selected_table(); table != nullptr && operations_.save) {
        run_operation_handler([&] { operations_.save(*table); });
    }
}

void TForm3::Button3Click() {
    if (t* table = selected_table(); table != nullptr && operations_.open) {
        run_operation_handler([&] { operations_.open(*table); });
    }
}

void TForm3::run_operation_handler(const std::function<void()>& handler) {
    // One operation at a time: the message pump inside a transfer must not start another
    // one, which would write into the register in the middle of a read.
    if (operation_->running()) {
        return;
    }
    close_pending_ = pending_close::none; // one left by an operation that failed
    StatusLabel->clear();                 // what it said belongs to the operation before
    operation_->run(handler);
}

void TForm3::close_after_operation() {
    const pending_close pending = std::exchange(close_pending_, pending_close::none);
    if (pending == pending_close::link || (pending == pending_close::user && may_close())) {
        QDialog::reject();
    }
}

bool TForm3::grid_row_stored(const t& table, int row) const {
    const string_grid& cells = model_->grid();
    const t_base* stored = table.find_row(row - 1);
    for (int c = 1; c < cells.column_count(); ++c) {
        const std::string held = stored != nullptr ? stored->get_cell(c - 1) : std::string();
        if (cells.cell(c, row) != held) {
            return false;
        }
    }
    return true;
}

std::optional<edit_source> TForm3::edit_state() {
    t* current = links_.state.current_table;
    if (current == nullptr) {
        return std::nullopt;
    }
    return edit_source{model_->grid(), marks(), links_.state.changed, *current};
}

void TForm3::record_edit(int first_row, int last_row, const std::function<void()>& change) {
    std::optional<edit_snapshot> before;
    if (const std::optional<edit_source> state = edit_state()) {
        if (first_row > last_row) {
            before.emplace(*state);
        } else {
            before.emplace(*state, first_row, last_row);
        }
    }
    change();
    if (const std::optional<edit_source> state = edit_state(); state && before) {
        history_.record(*before, *state);
    }
    edits_discarded_ = false;
    update_edit_actions();
}

void TForm3::undo_edit() {
    take_back(true);
}

void TForm3::redo_edit() {
    take_back(false);
}

void TForm3::take_back(bool undoing) {
    t* current = links_.state.current_table;
    if (operation_->running() || current == nullptr) {
        return; // the grid takes no edits while an operation runs
    }
    const grid_edit* step = nullptr;
    model_->edit([&](string_grid& cells) {
        const edit_target target{cells, marks(), links_.state.changed, *current};
        step = undoing ? history_.undo(target) : history_.redo(target);
    });
    update_edit_actions();
    if (step == nullptr) {
        StatusLabel->setText(utf8_text(undoing ? "Нечего отменять." : "Нечего повторять."));
        return;
    }
    edits_discarded_ = false;
    model_->announce_tints();
    if (current->get_has_data()) {
        Button4->setEnabled(true);
    }
    if (!step->cells.empty()) {
        const cell_change& first = step->cells.front();
        const QModelIndex shown = model_->index(first.row, std::max(first.column, 1));
        StringGrid1->setCurrentIndex(shown);
        StringGrid1->scrollTo(shown);
    }
    StatusLabel->setText(utf8_text(undoing ? "Отменено, ячеек: " : "Повторено, ячеек: ") +
                         QString::number(step->cells.size()));
}

void TForm3::update_edit_actions() {
    UndoAction->setEnabled(!operation_->running() && history_.can_undo());
    RedoAction->setEnabled(!operation_->running() && history_.can_redo());
}

void TForm3::reject() {
    // A close asked for while an operation runs takes effect once the operation has ended:
    // until then the window, and its "Стоп", stay.
    if (operation_->defer_close()) {
        if (close_pending_ == pending_close::none) {
            close_pending_ = pending_close::user;
        }
        StatusLabel->setText(utf8_text(wait_for_operation));
        return;
    }
    if (may_close()) {
        QDialog::reject();
    }
}

bool TForm3::unsaved_edits() {
    if (edits_discarded_) {
        return false;
    }
    // Rows typed or pasted into; rows "Очистить таблицу" blanked hold nothing to keep.
    const std::vector<row_mark>& rows = marks().all();
    return std::any_of(rows.begin(), rows.end(), [](const row_mark& mark) {
        return mark.known && mark.tint == row_tint::edited;
    });
}

bool TForm3::may_close() {
    if (operation_->running()) {
        // A message box now would hold the transfer inside its message pump.
        StatusLabel->setText(utf8_text(wait_for_operation));
        return false;
    }
    if (!unsaved_edits()) {
        return true;
    }
    const int choice =
        ask_choice(this, cp("Изменения в таблице не записаны в ЭККА и не сохранены в файл."),
                   {"Записать", "Сохранить в файл", "Закрыть без сохранения", "Отмена"});
    switch (choice) {
    case 0: {
        Button4Click();
        const row_marks& written = marks();
        if (!unsaved_edits() && !written.any_tint(row_tint::unconfirmed) &&
            !written.any_tint(row_tint::mismatched)) {
            return true;
        }
        StatusLabel->setText(utf8_text("Изменения не записаны в ЭККА; окно не закрыто."));
        return false;
    }
    case 1:
        // "Сохранить" writes the table's rows: what the grid shows goes into them first, as
        // a write takes it, so that the file holds the edits.
        if (t* table = selected_table()) {
            grid_to_model(links_.ui, *this, *table);
        }
        Button2Click();
        if (!unsaved_edits()) {
            return true;
        }
        StatusLabel->setText(utf8_text("Изменения не сохранены в файл; окно не закрыто."));
        return false;
    case 2:
        edits_discarded_ = true;
        return true;
    default:
        return false;
    }
}

void TForm3::Button6Click() {
    request_stop(links_.state.transfer.buffer);
}

void TForm3::Button16Click() {
    if (operation_->running()) {
        return;
    }
    record_edit(1, 0, [this] {
        if (t* current = links_.state.current_table) {
            current->set_has_data(false);
            // The rows are blank now: no write may send them until they are read, opened or
            // typed again; those that held text show as changed.
            row_marks& cleared = links_.state.marks[current];
            cleared.clear();
            const string_grid& cells = model_->grid();
            for (int r = 1; r < cells.row_count(); ++r) {
                for (int c = 1; c < cells.column_count(); ++c) {
                    if (!cells.cell(c, r).empty()) {
                        cleared.set(r - 1, {false, row_tint::edited});
                        break;
                    }
                }
            }
        }
        ClearGrid(*this);
    });
}

void TForm3::Button10Click() {
    if (links_.show_about) {
        links_.show_about();
    }
}

void TForm3::Button1Click() {
    close();
}

void TForm3::StringGrid1KeyPress(const QString&) {
    if (operation_->running()) {
        return; // the grid takes no edits while an operation runs
    }
    if (t* current = links_.state.current_table) {
        current->set_has_data(true);
    }
    Button4->setEnabled(true);
}

// Events

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            copy_cells();
            return true;
        }
        if (key->matches(QKeySequence::Paste)) {
            paste_cells();
            return true;
        }
        if (key->matches(QKeySequence::Undo)) {
            undo_edit();
            return true;
        }
        if (key->matches(QKeySequence::Redo) ||
            key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y)) {
            redo_edit();
            return true;
        }
        if (!key->text().isEmpty()) {
            StringGrid1KeyPress(key->text());
        }
        return false; // the grid still applies the key
    }
    if (watched == corner_ && event->type() == QEvent::Paint) {
        QPainter painter(corner_);
        painter.setFont(StringGrid1->font());
        fixed_cell_header::paint_fixed_cell(StringGrid1, painter, corner_->rect(),
                                            qt_text(model_->grid().cell(0, 0)),
                                            StringGrid1->palette());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm3::keyPressEvent(QKeyEvent* event) {
    // Escape closes the find bar first, then the window (once an operation has ended).
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (FindBar->isVisible()) {
            hide_find_bar();
        } else {
            reject();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm3::hideEvent(QHideEvent* event) {
    store_user_widths();
    QDialog::hideEvent(event);
}

// grid_view

std::string TForm3::start_text() const {
    return cp_text(Edit2->text());
}
std::string TForm3::end_text() const {
    return cp_text(Edit3->text());
}
std::string TForm3::first_text() const {
    return cp_text(Edit4->text());
}

void TForm3::set_interval_texts(const std::string& start, const std::string& end,
                                const std::string& first) {
    Edit2->setText(qt_text(start));
    Edit3->setText(qt_text(end));
    Edit4->setText(qt_text(first));
}

void TForm3::set_record_counter(const std::string& text) {
    if (operation_->running()) {
        pending_counter_ = text;
        schedule_view();
        return;
    }
    Edit1->setText(qt_text(text));
}

void TForm3::set_progress_range(int minimum, int maximum) {
    ProgressBar1->setRange(minimum, std::max(minimum, maximum));
}

void TForm3::set_progress(int position) {
    // A write's range ends one short of its records, so the bar stops at the last but one;
    // the position itself still counts every record, as write_changed needs it.
    progress_position_ = position;
    // Shown within the range, as the platform's progress bar does; Qt would ignore it.
    const int value = std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum());
    if (operation_->running()) {
        pending_progress_ = value;
        schedule_view();
        return;
    }
    ProgressBar1->setValue(value);
}

int TForm3::progress() const {
    return progress_position_;
}

void TForm3::schedule_view() {
    operation_->schedule_view();
}

void TForm3::show_pending_view() {
    model_->announce_later_cells();
    if (pending_counter_) {
        Edit1->setText(qt_text(*pending_counter_));
        pending_counter_.reset();
    }
    if (pending_progress_) {
        ProgressBar1->setValue(*pending_progress_);
        pending_progress_.reset();
    }
    if (pending_top_row_) {
        apply_top_row(*pending_top_row_);
        pending_top_row_.reset();
    }
}

const string_grid& TForm3::grid() const {
    return model_->grid();
}

void TForm3::freeze_fixed_cells() {
    // Row 0 and column 0 are shown by the headers, which stay put while the cells scroll.
    if (model_->rowCount() > 0) {
        StringGrid1->setRowHidden(0, true);
    }
    if (model_->columnCount() > 0) {
        StringGrid1->setColumnHidden(0, true);
    }
    if (corner_ != nullptr) {
        corner_->update();
    }
}

void TForm3::resize_grid(int columns, int rows) {
    const bool before = setting_widths_;
    setting_widths_ = true; // a new layout's widths are not the user's
    struct restore {
        bool& flag;
        bool value;
        ~restore() { flag = value; }
    } restore_flag{setting_widths_, before};
    if (model_->resize(columns, rows)) {
        freeze_fixed_cells();
    } else if (corner_ != nullptr) {
        corner_->update();
    }
    // A table laid out anew, after an open, a read or a choice in the lists, shows its start
    // rather than where a read's progress last left the view.
    pending_top_row_.reset();
    StringGrid1->scrollToTop();
    StringGrid1->horizontalScrollBar()->setValue(0);
}

void TForm3::edit_grid(const std::function<void(string_grid&)>& change) {
    const int columns = model_->columnCount();
    const int rows = model_->rowCount();
    model_->edit(change);
    if (columns != model_->columnCount() || rows != model_->rowCount()) {
        freeze_fixed_cells();
    } else if (corner_ != nullptr) {
        corner_->update();
    }
}

void TForm3::set_cell(int column, int row, std::string text) {
    if (operation_->running()) {
        model_->set_cell_later(column, row, std::move(text));
        schedule_view();
        return;
    }
    model_->set_cell(column, row, std::move(text));
    if (column == 0 && row == 0 && corner_ != nullptr) {
        corner_->update();
    }
}

void TForm3::fit_column_to(int column, const std::string& text) {
    const QFontMetrics metrics(StringGrid1->font());
    int width = metrics.horizontalAdvance(qt_text(text)) + 5;
    if (column == 0) {
        // A cell's text keeps 3 pixels from each side. In this font " Ряд " + 5 pixels leaves
        // no room for four- and five-digit row numbers, so the column takes what the table's
        // last row number needs when that is more.
        if (const int last_row = model_->rowCount() - 1; last_row > 0) {
            width = std::max(width,
                             metrics.horizontalAdvance(QString::number(last_row)) + text_margins);
        }
        StringGrid1->verticalHeader()->setFixedWidth(width);
    } else if (column > 0 && column < model_->columnCount()) {
        // A width the user gave this table's column wins over the layout's.
        const auto widths = user_widths_.find(layout_table_);
        if (widths != user_widths_.end()) {
            if (const auto kept = widths->second.find(column); kept != widths->second.end()) {
                width = kept->second;
            }
        }
        set_width(column, width);
    }
}

void TForm3::set_width(int column, int width) {
    const bool before = setting_widths_;
    setting_widths_ = true;
    StringGrid1->setColumnWidth(column, width);
    setting_widths_ = before;
}

void TForm3::remember_width(int column, int width) {
    if (layout_table_ < 0 || column < 1 || column >= model_->columnCount()) {
        return;
    }
    int& kept = user_widths_[layout_table_][column];
    if (kept != width) {
        kept = width;
        widths_changed_ = true;
    }
}

void TForm3::set_layout_table(std::int32_t table_number) {
    // The grid is filled anew: the edits before no longer apply to what it shows.
    history_.clear();
    typing_before_.reset();
    edits_discarded_ = false;
    update_edit_actions();
    if (table_number != layout_table_) {
        // What was sought in one table is rarely what is sought in the next.
        FindEdit->clear();
        hide_find_bar();
    }
    layout_table_ = table_number;
    if (const t* laid = links_.state.tables.find_number(table_number)) {
        links_.state.marks[laid].laid_out(*laid);
    }
    // Known once the main window has found the settings, which is before any table is laid
    // out for the user.
    if (!widths_loaded_ && !links_.state.settings_dir.empty()) {
        widths_loaded_ = true;
        widths_file_ = column_widths_file(links_.state.settings_dir);
        for (const auto& [table, columns] : load_column_widths(widths_file_)) {
            for (const auto& [column, width] : columns) {
                user_widths_[table].emplace(column, width); // this run's own win
            }
        }
    }
}

void TForm3::store_user_widths() {
    if (widths_changed_ && !widths_file_.empty()) {
        // A state file that cannot be written costs only the widths of the next run.
        store_column_widths(widths_file_, user_widths_);
        widths_changed_ = false;
    }
}

bool TForm3::user_set_width(int column) const {
    const auto widths = user_widths_.find(layout_table_);
    return widths != user_widths_.end() && widths->second.contains(column);
}

int TForm3::widest_text(int column) const {
    const QFontMetrics metrics(StringGrid1->font());
    const string_grid& cells = model_->grid();
    // Longest texts first: one of n characters is at most n widest glyphs wide, so the
    // measuring ends as soon as no shorter text can be wider than the widest found.
    std::vector<const std::string*> texts;
    texts.reserve(static_cast<std::size_t>(cells.row_count()));
    for (int r = 1; r < cells.row_count(); ++r) {
        if (const std::string& text = cells.cell(column, r); !text.empty()) {
            texts.push_back(&text);
        }
    }
    std::sort(texts.begin(), texts.end(),
              [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    const int glyph = std::max(1, metrics.maxWidth());
    int widest = 0;
    for (const std::string* text : texts) {
        if (static_cast<long long>(text->size()) * glyph <= widest) {
            break;
        }
        widest = std::max(widest, metrics.horizontalAdvance(qt_text(*text)));
    }
    return widest;
}

void TForm3::fit_column_to_texts(int column) {
    if (column < 1 || column >= model_->columnCount()) {
        return;
    }
    const QFontMetrics metrics(StringGrid1->font());
    const int title = metrics.horizontalAdvance(qt_text(model_->grid().cell(column, 0)));
    const int width = std::max(title, widest_text(column)) + text_margins;
    set_width(column, width);
    remember_width(column, width);
}

void TForm3::fit_all_columns_to_texts() {
    for (int c = 1; c < model_->columnCount(); ++c) {
        fit_column_to_texts(c);
    }
}

void TForm3::fit_columns_to_contents() {
    // No column takes more than a third of the window, so that a long name leaves the
    // others in sight; a column keeps at least its title's width.
    const int bound = std::max(default_column_width, width() / 3);
    for (int c = 1; c < model_->columnCount(); ++c) {
        if (user_set_width(c)) {
            continue;
        }
        const int contents = std::min(widest_text(c) + text_margins, bound);
        if (contents > StringGrid1->columnWidth(c)) {
            set_width(c, contents);
        }
    }
}

void TForm3::show_find_bar() {
    FindBar->show();
    FindEdit->setFocus();
    FindEdit->selectAll();
}

void TForm3::go_to_row(int row) {
    const int last = model_->rowCount() - 1;
    if (last < 1 || model_->columnCount() < 2) {
        return;
    }
    row = std::clamp(row, 1, last);
    const QModelIndex current = StringGrid1->currentIndex();
    const int column = current.isValid() && current.column() >= 1 ? current.column() : 1;
    const QModelIndex target = model_->index(row, column);
    StringGrid1->setCurrentIndex(target);
    StringGrid1->scrollTo(target, QAbstractItemView::PositionAtTop);
    StringGrid1->setFocus();
}

void TForm3::ask_row_to_go_to() {
    const int last = model_->rowCount() - 1;
    if (operation_->running() || last < 1) {
        return;
    }
    bool chosen = false;
    const int row =
        QInputDialog::getInt(this, utf8_text("Kaltrix"), utf8_text("Перейти к строке:"),
                             std::max(1, StringGrid1->currentIndex().row()), 1, last, 1, &chosen);
    if (chosen) {
        go_to_row(row);
    }
}

void TForm3::hide_find_bar() {
    const bool had_focus = FindBar->isAncestorOf(QApplication::focusWidget());
    FindBar->hide();
    if (had_focus) {
        StringGrid1->setFocus();
    }
}

bool TForm3::find_next(bool backwards) {
    const QString wanted = FindEdit->text();
    const int rows = model_->rowCount();
    const int columns = model_->columnCount();
    if (wanted.isEmpty() || rows < 2 || columns < 2) {
        return false;
    }
    // Cells in reading order, row 1 column 1 first; the search starts beside the current
    // cell and comes round at the end.
    const long data_columns = columns - 1;
    const long count = static_cast<long>(rows - 1) * data_columns;
    const QModelIndex current = StringGrid1->currentIndex();
    long at = current.isValid() && current.row() >= 1 && current.column() >= 1
                  ? static_cast<long>(current.row() - 1) * data_columns + (current.column() - 1)
                  : (backwards ? 0 : count - 1);
    const string_grid& cells = model_->grid();
    for (long step = 0; step < count; ++step) {
        at = backwards ? (at + count - 1) % count : (at + 1) % count;
        const int r = static_cast<int>(at / data_columns) + 1;
        const int c = static_cast<int>(at % data_columns) + 1;
        const std::string& text = cells.cell(c, r);
        if (!text.empty() && qt_text(text).contains(wanted, Qt::CaseInsensitive)) {
            const QModelIndex found = model_->index(r, c);
            StringGrid1->setCurrentIndex(found);
            StringGrid1->scrollTo(found);
            StatusLabel->clear();
            return true;
        }
    }
    StatusLabel->setText(utf8_text("Не найдено: ") + wanted);
    return false;
}

void TForm3::copy_cells() {
    const QModelIndexList chosen = StringGrid1->selectionModel()->selectedIndexes();
    if (chosen.isEmpty()) {
        return;
    }
    int top = chosen.front().row();
    int bottom = top;
    int left = chosen.front().column();
    int right = left;
    for (const QModelIndex& index : chosen) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }
    QString text;
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            if (c > left) {
                text += QLatin1Char('\t');
            }
            text += qt_text(model_->grid().cell(c, r));
        }
        text += QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}

void TForm3::paste_cells() {
    if (operation_->running()) {
        return; // the grid takes no edits while an operation runs
    }
    const QModelIndex start = StringGrid1->currentIndex();
    if (!start.isValid() || grid_model::is_fixed(start)) {
        return;
    }
    QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast(); // the line end after the last line
    }
    const int last_row = std::clamp(start.row() + static_cast<int>(lines.size()) - 1, start.row(),
                                    model_->rowCount() - 1);
    record_edit(start.row(), last_row, [&] { paste_lines(start, lines); });
}

void TForm3::paste_lines(const QModelIndex& start, const QStringList& lines) {
    int pasted = 0;
    int dropped = 0;
    QStringList refused; // cells left out, as "строка R «title»"
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        const QStringList values = line.split(QLatin1Char('\t'));
        for (qsizetype j = 0; j < values.size(); ++j) {
            const qsizetype r = start.row() + i;
            const qsizetype c = start.column() + j;
            if (r >= model_->rowCount() || c >= model_->columnCount()) {
                ++dropped;
                continue;
            }
            std::optional<std::string> cell = cell_from_utf8(values[j].toStdString());
            if (!cell) {
                if (refused.size() < 5) {
                    refused << utf8_text("строка ") + QString::number(r) + utf8_text(" «") +
                                   qt_text(model_->grid().cell(static_cast<int>(c), 0)) +
                                   utf8_text("»");
                } else if (refused.size() == 5) {
                    refused << QStringLiteral("...");
                }
                continue;
            }
            model_->set_cell(static_cast<int>(c), static_cast<int>(r), std::move(*cell));
            cell_changed(static_cast<int>(c), static_cast<int>(r));
            ++pasted;
        }
    }
    QString status = utf8_text("Вставлено ячеек: ") + QString::number(pasted);
    if (dropped > 0) {
        status += utf8_text("; за краем таблицы, не вставлено: ") + QString::number(dropped);
    }
    if (!refused.isEmpty()) {
        status += utf8_text("; не вставлены ячейки с \";\", переводом строки, 0x80 или "
                            "символом вне кодовой страницы 1251: ") +
                  refused.join(QStringLiteral(", "));
    }
    StatusLabel->setText(status);
    if (pasted > 0) {
        StringGrid1KeyPress(QString()); // a paste counts as typing
    }
}

int TForm3::column_width(int column) const {
    if (column == 0) {
        return StringGrid1->verticalHeader()->width();
    }
    return StringGrid1->columnWidth(column);
}

void TForm3::set_top_row(int row) {
    if (operation_->running()) {
        pending_top_row_ = row;
        schedule_view();
        return;
    }
    apply_top_row(row);
}

void TForm3::apply_top_row(int row) {
    const int last = model_->rowCount() - 1;
    if (last < 1) {
        return;
    }
    row = std::clamp(row, 1, last);
    int column = StringGrid1->columnAt(0);
    if (column < 1) {
        column = 1;
    }
    if (column >= model_->columnCount()) {
        // A grid without data columns: nothing to scroll to but the row numbers.
        StringGrid1->verticalScrollBar()->setValue(row - 1);
        return;
    }
    StringGrid1->scrollTo(model_->index(row, column), QAbstractItemView::PositionAtTop);
}

int TForm3::top_row() const {
    if (pending_top_row_) {
        return std::clamp(*pending_top_row_, 1, std::max(model_->rowCount() - 1, 1));
    }
    const int row = StringGrid1->rowAt(0);
    return row < 0 ? 0 : row;
}

void TForm3::set_caption(const std::string& caption) {
    setWindowTitle(qt_text(caption));
}

void TForm3::repaint_now() {
    operation_->show_pending();
    repaint();
}

void TForm3::close_window() {
    // The core's close (a lost connection) asks nothing: the register cannot be written now,
    // and the edits stay in the grid, which the program's close still asks about.
    if (operation_->defer_close()) {
        close_pending_ = pending_close::link;
        return;
    }
    QDialog::reject();
}

} // namespace kaltrix
