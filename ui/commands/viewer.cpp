#include "ui/commands/viewer.h"
#include "app/driverdetect.h"
#include "fileproc/cryptengine.h"

#include "engine/driverfile.h"
#include "engine/engine.h"
#include "engine/keyhardening.h"
#include "fileproc/runhardening.h"
#include "gui/appstate.h"
#include "gui/desktopopen.h"
#include "gui/settingsstore.h"
#include "jobs/jobtypes.h"
#include "keys/securebytes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QUrl>
#include <QWidget>

TViewer::TViewer(const TSettingsStore &settings, QWidget *owner) : Settings_(settings), Owner_(owner) {
    Open = [](const QString &copy, std::function<void()> failed) {
        if (!DesktopOpener || !DesktopOpener(QUrl::fromLocalFile(copy), failed)) failed();
    };
}

TViewer::~TViewer() {
    ClearViewedFiles();
}

bool TViewer::ViewFile(const QString &path) {
    const auto fail = [&](int code, const std::string &why = std::string()) {
        ShowMessageBox(Owner_,
                       QCoreApplication::translate("TViewer", "Can't show \"%1\" : %2")
                           .arg(path, QString::fromUtf8(DriverLoadErrorText(code, why))),
                       QCoreApplication::translate("TViewer", "Error"), TMessageIcon::Error);
    };
    // The chosen driver first; another listed driver only when this one passes the key check but cannot read the file.
    TCryptEngine engine;
    const std::string chosen = ResolveDriverFile(ActiveDriverFile(Settings_.ActiveSettings));
    std::string why;
    if (const int code = OpenCryptEngine(chosen, engine, &why); code != 0) {
        fail(code, why);
        return false;
    }
    TSecureBytes password;
    if (PasswordDialog_) {
        if (PasswordDialog_->KeepPassword()) password = PasswordDialog_->GetPassword();
        if (password.empty()) {
            PasswordDialog_->SetWorkMode(2);
            PasswordDialog_->ShowModal();
            password = PasswordDialog_->GetPassword();
        }
    }
    if (password.empty()) {
        CloseCryptEngine(engine);
        return true;
    }
    std::string copy;
    const std::span<const uint8_t> key(password.data(), password.size());
    TDriverDetector detector(Settings_.ActiveSettings, chosen);
    // A hardened file's derivation runs off this thread: the windows go on painting under the busy cursor, but take
    // no input until the view is made.
    std::unique_ptr<TRunHardening> hardening;
    TRunHardening::Create(DefaultHardening, hardening);
    TCryptProtection protection;
    protection.RequireTag = Settings_.ActiveSettings.RequireIntegrityTags;
    protection.Hardening = hardening.get();
    const TProgressFunc deriving = [](uint64_t, uint64_t, uint16_t) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return false;
    };
    const int result = DecryptForView(engine, key, S(path), Settings_.ActiveSettings.TempViewPath, Folders_, copy,
                                      &detector, protection, deriving);
    hardening.reset();
    password.Burn();
    // A password not to be kept is not held past its use.
    if (PasswordDialog_ && (result != 0 || !PasswordDialog_->KeepPassword())) PasswordDialog_->ClearPassword();
    if (result != 0) {
        fail(result);
        CloseCryptEngine(engine);
        return false;
    }
    const QString shown = Q(copy);
    ViewedFiles << shown;
    // The opener may report after this window has gone.
    const QPointer<QWidget> owner = Owner_;
    Open(shown, [owner, shown] {
        ShowMessageBox(owner, QCoreApplication::translate("TViewer", "Can't launch application for \"%1\".").arg(shown),
                       QCoreApplication::translate("TViewer", "Error"), TMessageIcon::Error);
    });
    CloseCryptEngine(engine);
    return true;
}

void TViewer::ClearViewedFiles() {
    Folders_.Remove(Settings_.ActiveSettings.WipingMethod);
    ViewedFiles.clear();
}

TViewCommand::TViewCommand(const QString &path, const TCommandContext &context) : TCommand(context), Path_(path) {}

void TViewCommand::doStart() {
    if (!Context.Viewer) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Context.Viewer->ViewFile(Path_);
    QApplication::restoreOverrideCursor();
}
