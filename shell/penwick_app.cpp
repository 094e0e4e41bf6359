#include "penwick_app.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

#include "about_dlg.h"
#include "main_frame.h"
#include "penwick_view.h"
#include "qt_text.h"
#include "string_table.h"
#include "toolkit_language.h"

// The pictures are compiled into a static library: their registration is
// called by name, from outside any namespace.
static void InitPictures() { Q_INIT_RESOURCE(pictures); }

namespace mirte {

namespace {

// The template's window title: the first field of string 128.
QString TemplateTitle() {
  return LoadQString(IDR_MAINFRAME).section('\n', 0, 0);
}

QString ChooseFile(QWidget* parent, bool save, const QString& proposal) {
  QFileDialog dialog(parent, LoadQString(save ? AFX_IDS_SAVEFILE : AFX_IDS_OPENFILE));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilter(LoadQString(AFX_IDS_ALLFILTER));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!proposal.isEmpty()) dialog.selectFile(proposal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

}  // namespace

CPenwickApp::CPenwickApp(MailLibrary& library, CycleRunner* runner)
    : m_doc(m_port), m_library(library), m_runner(runner) {
  InitPictures();
  UseJapaneseToolkitTexts();
}

CPenwickApp::~CPenwickApp() {
  m_recent.Save();
}

bool CPenwickApp::InitInstance(const QStringList& arguments) {
  m_recent.Load();
  m_view = new CPenwickView(m_doc, m_library, m_runner);
  m_frame = std::make_unique<CMainFrame>(m_view);
  m_port.set_parent(m_frame.get());
  m_frame->SetHandler(ID_APP_ABOUT, [this] { OnAbout(); });
  m_frame->SetHandler(ID_FILE_NEW, [this] { OnFileNew(); });
  m_frame->SetHandler(ID_FILE_OPEN, [this] { OnFileOpen(); });
  m_frame->SetHandler(ID_FILE_SAVE, [this] { OnFileSave(); });

  if (arguments.size() == 1) {
    if (!OpenDocumentFile(arguments.first())) return false;
  } else {
    m_doc.OnNewDocument();
    UpdateFrameTitle();
    m_view->OnInitialUpdate();
  }
  m_frame->UpdateCommandUI();
  m_frame->show();
  m_view->repaint();
  m_frame->setWindowTitle(LoadQString(IDS_APP_TITLE));
  return true;
}

void CPenwickApp::UpdateFrameTitle() {
  m_frame->setWindowTitle(TemplateTitle() + " - " + FromCp932(m_doc.GetTitle()));
}

void CPenwickApp::OnAbout() {
  CAboutDlg dlg(m_frame.get());
  dlg.DoModal();
}

void CPenwickApp::OnFileNew() {
  DocumentDialogScope hold(m_view);
  m_path.clear();
  m_doc.OnNewDocument();
  UpdateFrameTitle();
  m_view->OnInitialUpdate();
}

bool CPenwickApp::OpenDocumentFile(const QString& path) {
  DocumentDialogScope hold(m_view);
  switch (m_doc.ReadDocument(QFile::encodeName(path).toStdString())) {
    case CPenwickDoc::FileResult::kCannotOpen:
      ShowToolkitMessage(m_frame.get(), LoadQString(AFX_IDP_FAILED_TO_OPEN_DOC));
      return false;
    case CPenwickDoc::FileResult::kBadContent:
      ShowToolkitMessage(m_frame.get(), LoadQString(AFX_IDP_ARCH_BADSCHEMA));
      OnFileNew();
      return true;
    case CPenwickDoc::FileResult::kDone:
      break;
  }
  m_path = path;
  m_doc.SetTitle(ToCp932(QFileInfo(path).fileName()));
  m_recent.Add(QFileInfo(path).absoluteFilePath());
  UpdateFrameTitle();
  m_view->OnInitialUpdate();
  return true;
}

void CPenwickApp::OnFileOpen() {
  DocumentDialogScope hold(m_view);
  QString path = ChooseFile(m_frame.get(), false, QString());
  if (!path.isEmpty()) OpenDocumentFile(path);
}

bool CPenwickApp::SaveDocumentAs(const QString& path) {
  if (m_doc.WriteDocument(QFile::encodeName(path).toStdString()) !=
      CPenwickDoc::FileResult::kDone) {
    ShowToolkitMessage(m_frame.get(), LoadQString(AFX_IDP_FAILED_TO_SAVE_DOC));
    return false;
  }
  if (path != m_path) {
    m_path = path;
    m_doc.SetTitle(ToCp932(QFileInfo(path).fileName()));
    m_recent.Add(QFileInfo(path).absoluteFilePath());
    UpdateFrameTitle();
  }
  return true;
}

void CPenwickApp::OnFileSave() {
  DocumentDialogScope hold(m_view);
  QString path = m_path;
  if (path.isEmpty()) path = ChooseFile(m_frame.get(), true, FromCp932(m_doc.GetTitle()));
  if (!path.isEmpty()) SaveDocumentAs(path);
}

}  // namespace mirte
