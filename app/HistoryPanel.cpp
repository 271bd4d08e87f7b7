#include "app/HistoryPanel.h"

#include "platform/TimeText.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace murmel {

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kSessionRole = Qt::UserRole + 2;
constexpr int kTextColumn = 3;

// Paints the hit of a result's text behind it, in the highlight colour made light.
class THitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant hit = index.data(THistoryPanel::kHitRole);
        if (index.column() == kTextColumn && hit.isValid() &&
            !(option.state & QStyle::State_Selected)) {
            const QPoint span = hit.toPoint(); // x: start, y: length, in UTF-16 units
            const QString text = index.data(Qt::DisplayRole).toString();
            const QFontMetrics metrics(option.font);
            const int margin =
                option.widget ? option.widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin,
                                                                    &option, option.widget) +
                                    1
                              : 3;
            const int left =
                option.rect.left() + margin + metrics.horizontalAdvance(text.left(span.x()));
            const int width = metrics.horizontalAdvance(text.mid(span.x(), span.y()));
            QColor mark = option.palette.color(QPalette::Highlight);
            mark.setAlpha(90);
            painter->fillRect(QRect(left, option.rect.top(), width, option.rect.height()), mark);
        }
        QStyledItemDelegate::paint(painter, option, index);
    }
};

void CollectHitTerms(const TLineFilter::TNode& node, std::vector<QString>& terms) {
    using TOp = TLineFilter::TNode::TOp;
    if (node.Op == TOp::Not)
        return;
    if (node.Op == TOp::Term) {
        if (node.Term.Field == TLineFilter::TField::Text && !node.Term.Value.empty())
            terms.push_back(QString::fromStdString(node.Term.Value));
        return;
    }
    for (const TLineFilter::TNode& child : node.Children)
        CollectHitTerms(child, terms);
}

QString TimeText(std::int64_t timeUs) {
    return QString::fromStdString(LocalTimeText(timeUs));
}

} // namespace

THistoryPanel::THistoryPanel(QString archivePath, QWidget* parent)
    : QDialog(parent), FPath(std::move(archivePath)) {
    setWindowTitle(tr("History"));
    setObjectName(QStringLiteral("HistoryPanel"));
    resize(760, 520);

    Expression = new QLineEdit(this);
    Expression->setPlaceholderText(tr("Search the archive: text, speaker:NAME, today ..."));
    Expression->setToolTip(
        tr("Text anywhere in a line, speaker:NAME, channel:NAME, kind:chat or kind:system; "
           "or, and, not or -TERM, ( ); after:2027-01-01, before:2027-01-04 18:00, today, "
           "yesterday; \"quotes\" hold blanks. Enter searches."));
    Expression->setAccessibleName(tr("Search expression"));
    Message = new QLabel(this);
    Message->setWordWrap(true);

    Results = new QTreeWidget(this);
    Results->setColumnCount(4);
    Results->setHeaderLabels({tr("Time"), tr("Channel"), tr("Speaker"), tr("Text")});
    Results->setRootIsDecorated(false);
    Results->setUniformRowHeights(true);
    Results->setAllColumnsShowFocus(true);
    Results->setItemDelegate(new THitDelegate(Results));
    Results->setAccessibleName(tr("Results, newest first"));
    Results->header()->setStretchLastSection(true);

    ContextView = new QTreeWidget(this);
    ContextView->setColumnCount(2);
    ContextView->setHeaderLabels({tr("Time"), tr("Line in its session")});
    ContextView->setRootIsDecorated(false);
    ContextView->setUniformRowHeights(true);
    ContextView->setAccessibleName(tr("The line in its context"));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(Results);
    splitter->addWidget(ContextView);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    LoadButton = new QPushButton(tr("&Load into the log"), this);
    LoadButton->setToolTip(tr("Append this line's session to the log, marked as earlier"));
    LoadButton->setEnabled(false);
    LoadButton->setAutoDefault(false);
    auto* close = new QPushButton(tr("Close"), this);
    close->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(LoadButton);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Expression);
    layout->addWidget(Message);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    connect(Expression, &QLineEdit::returnPressed, this, [this] { Search(); });
    connect(Results, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { ShowContext(item); });
    connect(Results, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { ShowContext(item); });
    connect(Results->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= Results->verticalScrollBar()->maximum() - 2)
            FetchMore();
    });
    connect(LoadButton, &QPushButton::clicked, this, [this] {
        if (FContextSession != 0)
            emit LoadSession(FContextSession);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

void TSearchRun::Cancel() {
    std::scoped_lock lock(FMutex);
    FCancelled = true;
    if (FDb)
        FDb->Interrupt();
}

bool TSearchRun::Begin(TArchiveDb& db) {
    std::scoped_lock lock(FMutex);
    if (FCancelled)
        return false;
    FDb = &db;
    FBegun = true;
    return true;
}

void TSearchRun::End(bool interrupted) {
    {
        std::scoped_lock lock(FMutex);
        FDb = nullptr;
        FDone = true;
        FInterrupted = interrupted;
    }
    FEnded.notify_all();
}

bool TSearchRun::Begun() const {
    std::scoped_lock lock(FMutex);
    return FBegun;
}

bool TSearchRun::Interrupted() const {
    std::scoped_lock lock(FMutex);
    return FInterrupted;
}

bool TSearchRun::WaitEnded(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(FMutex);
    return FEnded.wait_for(lock, timeout, [&] { return FDone; });
}

THistoryPanel::~THistoryPanel() {
    // The window closes now, not when a scan of the whole archive is done.
    if (FRun)
        FRun->Cancel();
}

void THistoryPanel::FocusExpression() {
    Expression->setFocus(Qt::OtherFocusReason);
    Expression->selectAll();
}

void THistoryPanel::keyPressEvent(QKeyEvent* event) {
    // Enter belongs to the field and the list, never to a button of the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool THistoryPanel::OpenArchive() {
    if (FDb && FDb->IsOpen())
        return true;
    FDb = std::make_unique<TArchiveDb>();
    if (FDb->Open(QFile::encodeName(FPath).toStdString(), false))
        return true;
    Message->setText(tr("The archive %1 cannot be read: %2")
                         .arg(FPath, QString::fromStdString(FDb->LastError())));
    FDb.reset();
    return false;
}

bool THistoryPanel::Search() {
    ++FGeneration; // a page still on its way belongs to the search before
    if (FRun)
        FRun->Cancel();
    FFetching = false;
    Results->clear();
    ContextView->clear();
    LoadButton->setEnabled(false);
    FContextSession = 0;
    FLastId = 0;
    FAtEnd = true;
    FHitTerms.clear();
    TFilterOptions options;
    options.Time = true;
    TFilterError error;
    FFilter = TLineFilter::Parse(Expression->text().toStdString(), error, options);
    if (!FFilter) {
        QString reason = QCoreApplication::translate("LineFilter", error.Message);
        if (reason.contains(QLatin1String("%1")))
            reason = reason.arg(QString::fromStdString(error.Argument));
        Message->setText(tr("Not searched: %1.").arg(reason));
        emit SearchDone();
        return false;
    }
    if (const TLineFilter::TNode* root = FFilter->Root())
        CollectHitTerms(*root, FHitTerms);
    if (!OpenArchive()) {
        emit SearchDone();
        return false;
    }
    FAtEnd = false;
    Message->setText(tr("Searching..."));
    return FetchMore();
}

bool THistoryPanel::FetchMore() {
    if (FAtEnd || FFetching || !FFilter)
        return false;
    FFetching = true;
    TSearchPage page;
    page.Limit = kPageLines;
    page.BeforeId = FLastId;
    // A term of one or two characters found nowhere reads every line: the page is read on a
    // thread of the pool, with a connection of its own, and handed back here.
    const std::string path = QFile::encodeName(FPath).toStdString();
    const int generation = FGeneration;
    QPointer<THistoryPanel> self(this);
    FRun = std::make_shared<TSearchRun>();
    QThreadPool::globalInstance()->start(
        [self, path, generation, page, filter = *FFilter, run = FRun] {
            TArchiveDb db;
            std::optional<std::vector<TArchivedLine>> lines;
            bool interrupted = false;
            if (db.Open(path, false)) {
                if (!run->Begin(db)) {
                    run->End(true); // cancelled before it began
                    return;
                }
                lines = db.Search(filter, page);
                interrupted = !lines && db.Interrupted();
            }
            run->End(interrupted); // before the connection closes: Cancel may use it until then
            if (interrupted)
                return; // nobody waits for this page any more
            const std::string error = db.LastError();
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, lines = std::move(lines), error] {
                    if (self)
                        self->PageRead(generation, lines, error);
                },
                Qt::QueuedConnection);
        });
    return true;
}

void THistoryPanel::PageRead(int generation, const std::optional<std::vector<TArchivedLine>>& lines,
                             const std::string& error) {
    if (generation != FGeneration)
        return;
    FFetching = false;
    if (!lines) {
        Message->setText(
            tr("The archive %1 cannot be read: %2").arg(FPath, QString::fromStdString(error)));
        FAtEnd = true;
        emit SearchDone();
        return;
    }
    const bool first = Results->topLevelItemCount() == 0;
    AddResults(*lines);
    FAtEnd = lines->size() < static_cast<std::size_t>(kPageLines);
    if (!lines->empty())
        FLastId = lines->back().Id;
    if (Results->topLevelItemCount() == 0)
        Message->setText(tr("No stored line matches."));
    else
        Message->setText(FAtEnd ? tr("%n line(s) found.", nullptr, Results->topLevelItemCount())
                                : tr("Newest first; more come as you scroll."));
    if (first && Results->topLevelItemCount() > 0)
        Results->setCurrentItem(Results->topLevelItem(0));
    emit SearchDone();
}

void THistoryPanel::AddResults(const std::vector<TArchivedLine>& lines) {
    QList<QTreeWidgetItem*> items;
    for (const TArchivedLine& line : lines) {
        const bool chat = line.Kind == TLineInfo::TKind::Chat;
        const QString text = QString::fromStdString(line.Utf8Text()).trimmed();
        auto* item = new QTreeWidgetItem(
            {TimeText(line.TimeUs), chat ? QString::fromStdString(line.Utf8Channel()) : QString(),
             chat ? QString::fromStdString(line.Utf8Speaker()) : QString(), text});
        item->setData(0, kIdRole, QVariant::fromValue<qlonglong>(line.Id));
        item->setData(0, kSessionRole, QVariant::fromValue<qlonglong>(line.Session));
        item->setToolTip(kTextColumn, text);
        for (const QString& term : FHitTerms) {
            const int at = text.indexOf(term, 0, Qt::CaseInsensitive);
            if (at >= 0) {
                item->setData(kTextColumn, kHitRole, QPoint(at, static_cast<int>(term.size())));
                break;
            }
        }
        items.append(item);
    }
    Results->addTopLevelItems(items);
}

void THistoryPanel::ShowContext(QTreeWidgetItem* result) {
    if (!result || !FDb)
        return;
    const std::int64_t id = result->data(0, kIdRole).toLongLong();
    const auto lines = FDb->Context(id, kContextLines, kContextLines);
    ContextView->clear();
    if (!lines) {
        Message->setText(tr("The archive %1 cannot be read: %2")
                             .arg(FPath, QString::fromStdString(FDb->LastError())));
        return;
    }
    QTreeWidgetItem* hit = nullptr;
    for (const TArchivedLine& line : *lines) {
        auto* item = new QTreeWidgetItem(
            {TimeText(line.TimeUs), QString::fromStdString(line.Utf8Text()).trimmed()});
        item->setData(0, kIdRole, QVariant::fromValue<qlonglong>(line.Id));
        if (line.Id == id) {
            QFont bold = item->font(1);
            bold.setBold(true);
            item->setFont(0, bold);
            item->setFont(1, bold);
            hit = item;
        }
        ContextView->addTopLevelItem(item);
    }
    FContextSession = result->data(0, kSessionRole).toLongLong();
    LoadButton->setEnabled(FContextSession != 0);
    if (hit) {
        ContextView->setCurrentItem(hit);
        ContextView->scrollToItem(hit, QAbstractItemView::PositionAtCenter);
    }
}

} // namespace murmel
