#include "app/PageDialogs.h"

#include "platform/http/ModalWait.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A page's text is laid out as plain text, and only so much of it: a megabyte in a label would
// hold the GUI thread.
constexpr int MaxMessageLength = 2000;

QString Shortened(const QString& text) {
    return text.size() <= MaxMessageLength ? text : text.left(MaxMessageLength) + QChar(0x2026);
}

} // namespace

void TPageDialogRule::Answered(bool stop) {
    ++FShown;
    if (stop)
        FStopped = true;
}

void TPageDialogRule::NewDocument() {
    FShown = 0;
    FStopped = false;
}

bool TPageDialogs::Run(TKind kind, const QUrl& origin, const QString& message, QString* value,
                       QWidget* owner) {
    // One dialog at a time: a second one while the first waits (a script of another frame) is
    // answered at once.
    if (!FRule.Shows() || TModalWait::Ended() || IsOpen())
        return false;
    // On the heap: its owner window may go while the script waits.
    QPointer<QDialog> dialog = new QDialog(owner ? owner->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setObjectName(QStringLiteral("PageDialog"));
    dialog->setWindowModality(Qt::NonModal);
    const QString host = origin.host().isEmpty() ? origin.toString() : origin.host();
    dialog->setWindowTitle(QStringLiteral("%1 上的网页显示").arg(Shortened(host)));
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QLabel(dialog);
    text->setObjectName(QStringLiteral("PageDialogText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setText(Shortened(message));
    text->setMaximumWidth(600);
    layout->addWidget(text);
    QPointer<QLineEdit> edit;
    if (kind == pdPrompt) {
        edit = new QLineEdit(dialog);
        edit->setObjectName(QStringLiteral("PageDialogEdit"));
        edit->setText(value ? Shortened(*value) : QString());
        layout->addWidget(edit);
    }
    QPointer<QCheckBox> stop;
    if (FRule.OffersStop()) {
        stop = new QCheckBox(QStringLiteral("禁止此网页再显示对话框"), dialog);
        stop->setObjectName(QStringLiteral("PageDialogStop"));
        layout->addWidget(stop);
    }
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("PageDialogOk"));
    if (kind != pdAlert)
        buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
            ->setObjectName(QStringLiteral("PageDialogCancel"));
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // The page's script waits for the answer; everything else goes on meanwhile.
    QEventLoop loop;
    connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(&TModalWait::Instance(), &TModalWait::Ending, &loop, &QEventLoop::quit);
    FOpen = dialog;
    dialog->show();
    emit DialogShown(dialog);
    if (dialog && dialog->isVisible())
        loop.exec();
    FOpen.clear();
    const bool accepted = dialog && dialog->result() == QDialog::Accepted && !TModalWait::Ended();
    FRule.Answered(stop && stop->isChecked());
    if (accepted && edit && value)
        *value = edit->text();
    delete dialog;
    return accepted;
}

void TPageDialogs::NewDocument() {
    FRule.NewDocument();
    CloseOpen();
}

void TPageDialogs::CloseOpen() {
    if (FOpen)
        FOpen->reject();
}
