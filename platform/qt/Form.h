#pragma once

#include "platform/core/Component.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TForm;
class TFormComponent;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
// Where a form is placed when it is first shown.
enum TPosition {
    poDesigned, // where its geometry says
    poDefault,  // left to the window manager
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,    // centred on its screen's available area
    poDesktopCenter,   // centred on the whole desktop
    poMainFormCenter,  // centred on the application's main form
    poOwnerFormCenter, // centred on its parent window
};
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TFormEvent = std::function<void(TForm* sender)>;
using TCloseQueryEvent = std::function<void(TForm* sender, bool& canClose)>;
using TCloseEvent = std::function<void(TForm* sender, TCloseAction& action)>;

// A form: the companion of a top-level window (QWidget, QMainWindow or, through TDialog, a
// QDialog) that gives it the desktop platform's form events and creation order.
//
// Events are plain handler slots. A component chains onto one by remembering the handler it finds
// and installing its own, which calls the remembered one too; unhooking puts the remembered one
// back. The form's own handlers are therefore assigned before the components that chain onto them
// are configured, as a stored configuration does.
//
// Creation: the window's constructor creates the TForm first (so that it is the window's first
// child), then its controls and its non-visual components (owned by Component()), sets their
// properties, and calls FinishCreate(). Until then Loading() is true; FinishCreate gives every
// owned component Loaded, then fires OnCreate.
// Destruction: Free() fires OnDestroy, frees the owned components in reverse creation order and
// then the window. caFree in OnClose and Release() do the same from the event loop. A window
// deleted some other way still frees the components, but fires no OnDestroy.
class TForm : public QObject {
    Q_OBJECT
public:
    explicit TForm(QWidget* window);
    ~TForm() override;

    // The form of a window, or nullptr.
    static TForm* Of(const QObject* window);
    // The application's open forms, in creation order, and one by its window's exact name.
    static QList<TForm*> Forms();
    static TForm* FindForm(const QString& name);
    static TForm* MainForm();
    static void SetMainForm(TForm* form);
    // The application counts as minimised while its main form is.
    static bool IsApplicationMinimized();

    QWidget* Window() const { return FWindow; }
    QString Name() const;
    // The form as a component: the owner of its non-visual components.
    TComponent* Component() const;

    // Stored-configuration step; see above. Errors of OnCreate go to HandleException.
    void FinishCreate();
    bool Loading() const { return FLoading; }
    bool Created() const { return FCreated; }
    bool Destroying() const { return FDestroying; }
    void Free();
    void Release();

    // Closing the way the platform did: close query, then OnClose; true when the window went.
    bool Close();
    // The close query alone: OnCloseQuery with CanClose = true.
    bool CloseQuery();

    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition value) { FPosition = value; }
    TWindowState WindowState() const;
    void SetWindowState(TWindowState value);
    // The client area's geometry, as the window placement has it.
    int Left() const { return FWindow->geometry().x(); }
    int Top() const { return FWindow->geometry().y(); }
    int Width() const { return FWindow->geometry().width(); }
    int Height() const { return FWindow->geometry().height(); }
    bool Visible() const { return FWindow->isVisible(); }
    bool IsMainForm() const { return MainForm() == this; }
    // Qt has no MDI children of this kind; a window inside a QMdiArea counts as one.
    bool IsMdiChild() const;
    // Updates the controls' state and repaints.
    void Refresh();

    TFormEvent OnCreate;
    TFormEvent OnShow;
    TFormEvent OnActivate;
    TFormEvent OnDeactivate;
    TFormEvent OnHide;
    TFormEvent OnDestroy;
    TCloseQueryEvent OnCloseQuery;
    TCloseEvent OnClose;

    // Runs OnClose and acts on its answer except caHide, which the caller carries out; used by
    // the window's close and by TDialog::done. Returns the action.
    TCloseAction DoClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fire(const TFormEvent& event);
    void PlaceOnFirstShow();

    QPointer<QWidget> FWindow;
    TFormComponent* FComponent;
    TPosition FPosition = poDesigned;
    bool FLoading = true;
    bool FCreated = false;
    bool FDestroying = false;
    bool FDestroyFired = false;
    bool FShownOnce = false;
};

// The component face of a form.
class TFormComponent : public TComponent {
public:
    explicit TFormComponent(TForm* AForm) : FForm(AForm) {}
    std::string ClassName() const override { return "TForm"; }
    TForm* Form() const { return FForm; }

private:
    TForm* FForm;
};

// A non-visual container of components with create and destroy events. Its Qt objects, if any,
// are children of Root(), which property paths are read against. The stored-configuration step is
// the same as a form's: the module is loading from its creation until FinishCreate.
class TDataModule : public TComponent {
public:
    explicit TDataModule(TComponent* AOwner = nullptr);
    ~TDataModule() override;
    std::string ClassName() const override { return "TDataModule"; }

    QObject* Root() const { return FRoot.get(); }
    void FinishCreate();

    // The application's data module by its exact name.
    static TDataModule* FindDataModule(const std::string& Name);

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;

protected:
    void BeforeDestruction() override;

private:
    std::unique_ptr<QObject> FRoot;
    bool FCreated = false;
    bool FDestroyFired = false;
};

// A dialog whose ending (accept, reject, done, Escape, its close button) goes through the form's
// close query and OnClose, as a modal result did on the desktop platform. It makes its TForm.
class TDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    TForm* Form() const { return FForm; }
    void done(int result) override;

private:
    TForm* FForm;
};

// The application's general error report: errors that escape an event handler are shown here and
// the program goes on. By default a message box with the error's text; tests may replace it.
using TExceptionHandler = std::function<void(const std::exception&)>;
void HandleException(const std::exception& error);
void HandleCurrentException(); // inside a catch block: reports whatever was thrown
TExceptionHandler SetExceptionHandler(TExceptionHandler handler); // returns the previous one
