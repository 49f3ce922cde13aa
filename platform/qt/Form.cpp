/*
 * Drives the life of top-level windows and data modules: creation in a loading state, handler
 * slots fired from Qt events, closing, and teardown. A plain window closes through the Close event
 * caught in eventFilter, a dialog through TDialog::done; both ask CloseQuery first and then let
 * DoClose settle the action. Exceptions from the handler slots are caught where the slot is called
 * and passed to HandleException, so they do not unwind through Qt's event dispatch. The form list,
 * module list, main form and exception handler are process-wide and unlocked, so this code belongs
 * on the GUI thread.
 */
#include "platform/qt/Form.h"

#include "platform/core/TextCodec.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>
#include <utility>

namespace {

QList<TForm*>& FormList() {
    static QList<TForm*> forms;
    return forms;
}

// A QPointer, so the main form reads as null once it is destroyed.
QPointer<TForm>& MainFormRef() {
    static QPointer<TForm> form;
    return form;
}

TExceptionHandler& ExceptionHandler() {
    static TExceptionHandler handler;
    return handler;
}

void DefaultReport(const std::exception& error) {
    const QString text = QString::fromStdU16String(TTextCodec::AnsiToUtf16(error.what()));
    // A message box needs a QApplication; with a plain core application, or none yet, the text
    // goes to stderr.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

} // namespace

void HandleException(const std::exception& error) {
    if (ExceptionHandler())
        ExceptionHandler()(error);
    else
        DefaultReport(error);
}

// The bare throw raises the current exception again just to sort it by type. With no exception
// being handled it would end the program through std::terminate.
void HandleCurrentException() {
    try {
        throw;
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        HandleException(std::runtime_error("Unknown error"));
    }
}

// An empty handler brings DefaultReport back, since HandleException tests for one before calling
// it.
TExceptionHandler SetExceptionHandler(TExceptionHandler handler) {
    TExceptionHandler previous = std::move(ExceptionHandler());
    ExceptionHandler() = std::move(handler);
    return previous;
}

// The window is the QObject parent, so deleting the window deletes the form as well.
TForm::TForm(QWidget* window)
    : QObject(window), FWindow(window), FComponent(new TFormComponent(this)) {
    Q_ASSERT(window);
    FComponent->BeginLoading();
    FormList().append(this);
    window->installEventFilter(this);
}

TForm::~TForm() {
    FormList().removeOne(this);
    if (MainFormRef() == this)
        MainFormRef() = nullptr;
    if (FWindow)
        FWindow->removeEventFilter(this);
    // Set before the components go, so that code run by their destructors sees Destroying(). The
    // member is nulled before the delete; after Free it is already null and the delete does
    // nothing.
    FDestroying = true;
    delete std::exchange(FComponent, nullptr);
}

TComponent* TForm::Component() const {
    return FComponent;
}

TForm* TForm::Of(const QObject* window) {
    if (!window)
        return nullptr;
    for (TForm* form : FormList())
        if (form->FWindow == window)
            return form;
    return nullptr;
}

// The caller gets its own list, so forms may open or close while it is walked; the pointers in it
// can still go stale.
QList<TForm*> TForm::Forms() {
    return FormList();
}

TForm* TForm::FindForm(const QString& name) {
    // Unnamed windows have an empty name too, so an empty search would match one of them. Among
    // equal names the oldest form wins.
    if (name.isEmpty())
        return nullptr;
    for (TForm* form : FormList())
        if (form->Name() == name)
            return form;
    return nullptr;
}

TForm* TForm::MainForm() {
    return MainFormRef().data();
}

void TForm::SetMainForm(TForm* form) {
    MainFormRef() = form;
}

bool TForm::IsApplicationMinimized() {
    TForm* main = MainForm();
    return main && main->FWindow && (main->FWindow->windowState() & Qt::WindowMinimized);
}

QString TForm::Name() const {
    return FWindow ? FWindow->objectName() : QString();
}

void TForm::FinishCreate() {
    if (FCreated)
        return;
    // Set first, so a handler that calls FinishCreate again returns at once. An error while
    // loading ends is reported, and OnCreate still fires.
    FCreated = true;
    if (FComponent) {
        FComponent->SetName(Name().toStdString());
        try {
            FComponent->EndLoading();
        } catch (...) {
            HandleCurrentException();
        }
    }
    FLoading = false;
    Fire(OnCreate);
}

void TForm::Free() {
    if (FDestroying)
        return;
    // From here a nested Free returns, eventFilter stops firing events (the hide during deletion
    // gives no OnHide), and TDialog::done no longer asks.
    FDestroying = true;
    if (!FDestroyFired) {
        FDestroyFired = true;
        Fire(OnDestroy);
    }
    // The components go while the window and its controls still exist.
    delete std::exchange(FComponent, nullptr);
    QWidget* window = FWindow;
    if (window) {
        window->removeEventFilter(this);
        delete window; // deletes this form too
    } else {
        delete this;
    }
}

// Queued, so a handler of this form can return before the form is deleted. Qt drops the call if
// the form is gone by then, which also makes a second Release harmless.
void TForm::Release() {
    QMetaObject::invokeMethod(this, &TForm::Free, Qt::QueuedConnection);
}

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) {
        try {
            OnCloseQuery(this, canClose);
        } catch (...) {
            // A query that fails counts as a no: the window stays open.
            HandleCurrentException();
            return false;
        }
    }
    return canClose;
}

TCloseAction TForm::DoClose() {
    TCloseAction action = IsMdiChild() ? caMinimize : caHide;
    if (OnClose) {
        try {
            OnClose(this, action);
        } catch (...) {
            HandleCurrentException();
            // A failed OnClose likewise keeps the window, whatever action it had already set.
            action = caNone;
        }
    }
    if (action == caMinimize && FWindow)
        FWindow->showMinimized();
    else if (action == caFree)
        Release();
    return action;
}

bool TForm::Close() {
    if (!FWindow)
        return false;
    // reject() reports no outcome, so visibility tells whether the dialog ended; one already
    // hidden counts as closed.
    if (auto* dialog = qobject_cast<QDialog*>(FWindow.data())) {
        if (!dialog->isVisible())
            return true;
        dialog->reject();
        return !dialog->isVisible();
    }
    return FWindow->close();
}

TWindowState TForm::WindowState() const {
    const Qt::WindowStates state = FWindow->windowState();
    // Tested first, because a maximized window that is minimized carries both flags. Full screen
    // reads as maximized.
    if (state & Qt::WindowMinimized)
        return wsMinimized;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(TWindowState value) {
    // Other flags, such as the active one, are kept.
    Qt::WindowStates state = FWindow->windowState() &
                             ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (value == wsMinimized)
        state |= Qt::WindowMinimized;
    else if (value == wsMaximized)
        state |= Qt::WindowMaximized;
    FWindow->setWindowState(state);
}

bool TForm::IsMdiChild() const {
    return FWindow && qobject_cast<QMdiSubWindow*>(FWindow->parentWidget()) != nullptr;
}

void TForm::Refresh() {
    if (!FWindow)
        return;
    FWindow->updateGeometry();
    FWindow->repaint();
}

void TForm::Fire(const TFormEvent& event) {
    if (!event)
        return;
    try {
        event(this);
    } catch (...) {
        HandleCurrentException();
    }
}

void TForm::PlaceOnFirstShow() {
    QRect area;
    QScreen* screen = FWindow->screen() ? FWindow->screen() : QGuiApplication::primaryScreen();
    switch (FPosition) {
    case poScreenCenter:
        if (screen)
            area = screen->availableGeometry();
        break;
    case poDesktopCenter:
        if (screen)
            area = screen->availableVirtualGeometry();
        break;
    case poMainFormCenter:
        // The main form itself, or any form while the main one is hidden, is centred on the screen
        // instead.
        if (TForm* main = MainForm();
            main && main != this && main->FWindow && main->FWindow->isVisible())
            area = main->FWindow->geometry();
        else if (screen)
            area = screen->availableGeometry();
        break;
    case poOwnerFormCenter:
        if (QWidget* parent = FWindow->parentWidget())
            area = parent->window()->geometry();
        else if (screen)
            area = screen->availableGeometry();
        break;
    default:
        return;
    }
    if (!area.isValid())
        return;
    // move() places the frame; centre the frame where the window manager has told us its size.
    const QSize size = FWindow->frameGeometry().size();
    // With an area at x 1920, 1920 wide, and a frame 400 wide, x is 1920 + 1520 / 2 = 2680. A
    // frame larger than the area sticks out evenly on both sides.
    FWindow->move(area.x() + (area.width() - size.width()) / 2,
                  area.y() + (area.height() - size.height()) / 2);
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FWindow || FDestroying)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // Spontaneous shows and hides come from the window system, as when the user minimizes or
        // restores, and fire nothing.
        if (!event->spontaneous()) {
            // Fired before placing, so a size or Position set by the handler counts in the
            // centring.
            Fire(OnShow);
            if (!FShownOnce) {
                FShownOnce = true;
                PlaceOnFirstShow();
            }
        }
        break;
    case QEvent::Hide:
        if (!event->spontaneous())
            Fire(OnHide);
        break;
    case QEvent::WindowActivate:
        Fire(OnActivate);
        break;
    case QEvent::WindowDeactivate:
        Fire(OnDeactivate);
        break;
    case QEvent::Close: {
        // A dialog's close button ends it through reject(), which asks in TDialog::done.
        if (qobject_cast<TDialog*>(FWindow.data()))
            break;
        if (!CloseQuery()) {
            event->ignore();
            return true;
        }
        const TCloseAction action = DoClose();
        // Letting the event through leaves the hiding to Qt; for caFree the queued Free follows.
        // Otherwise the ignored event makes QWidget::close() return false, and the window's own
        // closeEvent does not run.
        if (action == caHide || action == caFree)
            break;
        event->ignore();
        return true;
    }
    default:
        break;
    }
    return false;
}

namespace {
std::vector<TDataModule*>& ModuleList() {
    static std::vector<TDataModule*> modules;
    return modules;
}
} // namespace

TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner), FRoot(new QObject) {
    BeginLoading();
    ModuleList().push_back(this);
}

TDataModule::~TDataModule() {
    std::erase(ModuleList(), this);
}

void TDataModule::FinishCreate() {
    if (FCreated)
        return;
    FCreated = true;
    FRoot->setObjectName(QString::fromStdString(Name()));
    // Unlike a form's, an error here goes on to the caller, and OnCreate does not run.
    EndLoading();
    if (OnCreate) {
        try {
            OnCreate(this);
        } catch (...) {
            HandleCurrentException();
        }
    }
}

void TDataModule::BeforeDestruction() {
    if (!FDestroyFired) {
        FDestroyFired = true;
        if (OnDestroy) {
            try {
                OnDestroy(this);
            } catch (...) {
                HandleCurrentException();
            }
        }
    }
    // The base step comes after OnDestroy, and runs even if that handler throws.
    TComponent::BeforeDestruction();
}

TDataModule* TDataModule::FindDataModule(const std::string& Name) {
    if (Name.empty())
        return nullptr;
    for (TDataModule* module : ModuleList())
        if (module->Name() == Name)
            return module;
    return nullptr;
}

TDialog::TDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), FForm(new TForm(this)) {}

// accept() and reject() both end here. Returning early leaves the dialog open and its result
// unset, so a running exec() goes on; caHide and caFree fall through to the real ending.
void TDialog::done(int result) {
    if (!FForm->Destroying()) {
        if (!FForm->CloseQuery())
            return;
        const TCloseAction action = FForm->DoClose();
        if (action == caNone || action == caMinimize)
            return;
    }
    QDialog::done(result);
}
