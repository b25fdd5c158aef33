// The small dialogs: decision, destination history, favourites organiser, about box, folder chooser.
#include "uitestutil.h"

#include "ui/smalldialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

// Runs the small dialogs inside the real window set and checks what they leave in the settings,
// the message sink, the main window or on disk. Each test builds its own TUiFixture, writes any
// settings it needs before Start(), and reaches the dialogs from there. exec() blocks until the
// dialog closes, so the click or lambda that closes it is queued first with a zero timer and runs
// inside the dialog's own event loop. Yes/no questions are answered from fx.Sink.AnswerYes, which
// therefore has to be set before the dialog opens.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void decisionDialogWithUnknownLastDecision();
    void decisionDialogStoresChoice();
    void destinationHistory();
    void destinationMissingFolder();
    void destinationEmptyInput();
    void favoritesOrganizer();
    void aboutBoxVersions();
    void folderChooserForBrowse();
};

void TestDialogs::decisionDialogWithUnknownLastDecision() {
    TUiFixture fx;
    fx.WriteSettings("[StaticOpts]\nLastDecision=7\nCloseAfterExec=0\n");
    fx.Start();
    TDecideDialog *d = fx.Windows->DecideDialog.get();
    // A stored 7 matches none of the three choices, so the dialog opens with no button checked
    // instead of falling back to one.
    QVERIFY(!d->EncryptSelect->isChecked() && !d->DecryptSelect->isChecked() && !d->WipeSelect->isChecked());
    d->CloseAfterExecSwitch->setChecked(true);
    QTimer::singleShot(0, d->OKButton, &QPushButton::click);
    QCOMPARE(d->exec(), int(QDialog::Accepted));
    QCOMPARE(d->GetDecision(), -1);
    // With nothing chosen, OK reports -1 but leaves the stored 7 alone; the close switch on the
    // same dialog is saved all the same.
    QCOMPARE(fx.StoredSettings.LastDecision, 7);
    QVERIFY(fx.StoredSettings.CloseAfterExec);
}

void TestDialogs::decisionDialogStoresChoice() {
    TUiFixture fx;
    fx.WriteSettings("[StaticOpts]\nLastDecision=1\n");
    fx.Start();
    TDecideDialog *d = fx.Windows->DecideDialog.get();
    QVERIFY(d->DecryptSelect->isChecked());
    d->WipeSelect->setChecked(true);
    QTimer::singleShot(0, d->OKButton, &QPushButton::click);
    d->exec();
    // The stored 1 came up as Decrypt; choosing Wipe turns both the result and the stored value
    // into 2.
    QCOMPARE(d->GetDecision(), 2);
    QCOMPARE(fx.StoredSettings.LastDecision, 2);
    QTimer::singleShot(0, d->CancelButton, &QPushButton::click);
    QCOMPARE(d->exec(), int(QDialog::Rejected));
    // Cancel must not hand out the 2 of the run before: the same dialog object is reused, so its
    // result has to be reset for each run.
    QCOMPARE(d->GetDecision(), -1);
}

void TestDialogs::destinationHistory() {
    TUiFixture fx;
    TMainForm *f = fx.Start();
    QDir().mkpath(fx.W("Target"));
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    TCopyMoveDestForm *d = fx.Windows->CopyMoveDestForm.get();
    TSettings s = fx.ActiveSettings;
    s.NumOfDestPaths = 3;
    s.DestPath[0] = "/zeta";
    s.DestPath[1] = fx.W("target").toStdString(); // differs from the real folder in letter case only
    s.DestPath[2] = "/alpha";
    d->SetPaths(s);
    // The path stored last, in DestPath[2], comes up in row 0, and the input box is filled from
    // that row.
    QCOMPARE(d->DestList->item(0)->text(), QString("/alpha"));
    QCOMPARE(d->DestInputBox->text(), QString("/alpha"));
    QVERIFY(d->RemoveButton->isEnabled());
    d->SetMode(0);
    // The blanks around the path must be trimmed, since GetSelectedPath() is compared with the
    // bare path below.
    d->DestInputBox->setText(" " + fx.W("Target") + " ");
    QTimer::singleShot(0, d, [d] { d->OKButtonClick(); });
    d->exec();
    QVERIFY(d->IsValid());
    QCOMPARE(d->windowTitle(), QString("Copy Destination"));
    QCOMPARE(d->GetSelectedPath(), fx.W("Target"));
    QCOMPARE(d->DestList->count(), 3); // the case-insensitive match moved to the top, nothing added
    QCOMPARE(d->DestList->item(0)->text().toLower(), fx.W("target").toLower());
    // The new folder below the listed one shows up in the browser.
    QVERIFY(f->FileBrowser()->Model()->FindCaption("Target", Qt::CaseSensitive) >= 0);

    // A full history loses its entry at position 511 before a new one is added.
    TSettings full = fx.ActiveSettings;
    full.NumOfDestPaths = 512;
    // Three-digit padding gives /h000 to /h511, so sorting by text and by number agree and /h511
    // is the entry at position 511.
    for (int i = 0; i < 512; ++i)
        full.DestPath[size_t(i)] = QString("/h%1").arg(i, 3, 10, QChar('0')).toStdString();
    d->SetPaths(full);
    d->DestInputBox->setText(fx.W("Target"));
    QTimer::singleShot(0, d, [d] { d->OKButtonClick(); });
    d->exec();
    QCOMPARE(d->DestList->count(), 512);
    TSettings back = fx.ActiveSettings;
    d->GetPaths(back);
    // 512 entries, less the dropped one, plus the new one, gives 512 again.
    QCOMPARE(back.NumOfDestPaths, 512);
    QStringList entries;
    for (int i = 0; i < 512; ++i)
        entries << Q(back.DestPath[size_t(i)]);
    QVERIFY(!entries.contains("/h511"));
    // Together with the missing /h511 this shows that just the one entry gave way.
    QVERIFY(entries.contains("/h510"));
    QVERIFY(entries.contains(fx.W("Target")));
}

void TestDialogs::destinationMissingFolder() {
    TUiFixture fx;
    fx.Start();
    TCopyMoveDestForm *d = fx.Windows->CopyMoveDestForm.get();
    TSettings empty = fx.ActiveSettings;
    // An empty history leaves nothing to remove, so the Remove button has to start disabled.
    empty.NumOfDestPaths = 0;
    d->SetPaths(empty);
    QVERIFY(!d->RemoveButton->isEnabled());
    const QString missing = fx.W("new/deeper/folder");
    fx.Sink.AnswerYes = false;
    d->DestInputBox->setText(missing);
    QTimer::singleShot(0, d, [d] {
        d->OKButtonClick();
        // Refusing to create the folder keeps the dialog open, so it is closed by hand; otherwise
        // exec() would not return.
        if (d->isVisible()) d->reject();
    });
    d->exec();
    QVERIFY(!d->IsValid());
    // The typed path stays in the box after a refusal, and the second run below relies on that, as
    // it enters nothing itself.
    QCOMPARE(d->DestInputBox->text(), missing);
    QCOMPARE(fx.Sink.Questions.last().Text, missing + " does not exist.\r\nDo you want to create it?");
    QCOMPARE(fx.Sink.Questions.last().Caption, QString("Attention"));
    QVERIFY(!QFileInfo::exists(missing));
    fx.Sink.AnswerYes = true;
    // No reject() here: exec() returns only if OK itself accepts the dialog.
    QTimer::singleShot(0, d, [d] { d->OKButtonClick(); });
    d->exec();
    QVERIFY(d->IsValid());
    // All three levels, new, deeper and folder, were absent and are made by the one Yes.
    QVERIFY(QFileInfo(missing).isDir());
    // The accepted path has entered the empty history, so there is something to remove now.
    QVERIFY(d->RemoveButton->isEnabled());
}

void TestDialogs::destinationEmptyInput() {
    TUiFixture fx;
    fx.Start();
    TCopyMoveDestForm *d = fx.Windows->CopyMoveDestForm.get();
    // Blanks alone count as no input.
    d->DestInputBox->setText("   ");
    QTimer::singleShot(0, d, [d] {
        d->OKButtonClick();
        // The dialog stays up after the message, so the test has to close it.
        d->reject();
    });
    d->exec();
    QVERIFY(!d->IsValid());
    QCOMPARE(fx.Sink.Messages.last().Text, QString("Nothing entered."));
}

void TestDialogs::favoritesOrganizer() {
    TUiFixture fx;
    TMainForm *f = fx.Start();
    Child<QComboBox>(f, "PathInputBox")->clear();
    Child<QComboBox>(f, "PathInputBox")->addItems({"/a", "/b", "/c", "/d"});
    TFavoritesForm *o = fx.Windows->FavoritesForm.get();
    // Cancel leaves the path box unchanged.
    QTimer::singleShot(0, o, [o] {
        o->FavList->item(0)->setSelected(true);
        // Remove changes just the dialog's own list; the path box is written on OK.
        o->RemoveButton->click();
        o->CancelButton->click();
    });
    f->PIM_OrganizeClick();
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->count(), 4);
    // Several selected entries go at once, exactly those.
    QTimer::singleShot(0, o, [o] {
        // Rows 1 and 2 are /b and /c. Removing row 1 first shifts the rest up, so deleting by the
        // old row numbers would take /b and /d.
        o->FavList->item(1)->setSelected(true);
        o->FavList->item(2)->setSelected(true);
        o->RemoveButton->click();
        o->OKButton->click();
    });
    f->PIM_OrganizeClick();
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->count(), 2);
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->itemText(0), QString("/a"));
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->itemText(1), QString("/d"));
}

void TestDialogs::aboutBoxVersions() {
    TUiFixture fx;
    fx.Start();
    QTableWidget *t = fx.Windows->AboutBox->VersionTable;
    QCOMPARE(t->rowCount(), 4);
    QCOMPARE(t->item(0, 1)->text(), QString("1.09.038"));
    QCOMPARE(t->item(1, 1)->text(), QString("1.01.005"));
    // The last row depends on the running system, so only its start is compared.
    QVERIFY(t->item(3, 1)->text().startsWith("Linux "));
    // The low word 0x0101 becomes 1.01 and the high word 0x0004 the three-digit 004.
    QCOMPARE(EngineVersionText(0x00040101), QString("1.01.004"));
    QCOMPARE(HashVersionText(0x00050002), QString("2.05"));
    // Here the low word is the number before the point and the high word the one after it, in
    // decimal: 0x000C gives 12.
    QCOMPARE(HashVersionText(0x000C0001), QString("1.12"));
}

void TestDialogs::folderChooserForBrowse() {
    TUiFixture fx;
    TMainForm *f = fx.Start();
    QDir().mkpath(fx.W("picked"));
    f->FileBrowser()->ListFolder(fx.W("*.txt"));
    QString seenStart, seenTitle;
    TBrowseForFolder::ChooserOverride = [&](const QString &start, const QString &title) {
        seenStart = start;
        seenTitle = title;
        return fx.W("picked");
    };
    f->FileBrowser()->FBM_BrowseClick();
    // The chooser starts in the folder being listed, without the mask.
    QCOMPARE(seenStart, fx.Work.path());
    QCOMPARE(seenTitle, QString("Choose a path:"));
    // Only the folder changes; the mask *.txt of the old listing is carried over.
    QCOMPARE(Q(fx.ActiveSettings.LastWorkPath), fx.W("picked/*.txt"));
    // Cancel changes nothing.
    TBrowseForFolder::ChooserOverride = [](const QString &, const QString &) { return QString(); };
    f->FileBrowser()->FBM_BrowseClick();
    QCOMPARE(Q(fx.ActiveSettings.LastWorkPath), fx.W("picked/*.txt"));
    // The override is static and outlives the test, so it is reset here.
    TBrowseForFolder::ChooserOverride = nullptr;
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
