; The NameLor installer for 64-bit Windows, made by scripts/package windows:
;   makensis -DVERSION=3.4 -DSTAGE=<folder of the files> -DOUTFILE=<setup.exe> namelor.nsi
; It installs into Program Files, adds Start-menu entries for the program and
; its help, registers the uninstaller, and on request associates the list
; files (.lab .lam .lap .l17) with the program. Silent: setup.exe /S
; (with the associations: /S /ASSOC). The user's own files (lists, the per-user
; settings, a Name.Cfg of their own) live outside the installation folder and are kept.
Unicode true
; A 64-bit installer, which runs where only 64-bit programs run.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "LogicLib.nsh"

!define PRODUCT "NameLor"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\NameLor"
!define LIST_CLASS "NameLor.List"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "Software\${PRODUCT}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${STAGE}\namelor.ico"
!define MUI_UNICON "${STAGE}\namelor.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\namelor.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"


Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "NameLor (обязательно)" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\namelor.exe"
  File "${STAGE}\namelor-cli.exe"
  File "${STAGE}\namelor.ico"
  File "${STAGE}\Sprav.TXT"
  File "${STAGE}\README.txt"
  File "${STAGE}\sample.lab"
  File "${STAGE}\sample.lam"
  File "${STAGE}\sample.lap"
  File "${STAGE}\sample.l17"
  SetOutPath "$INSTDIR\translations"
  File "${STAGE}\translations\qtbase_ru.qm"
  SetOutPath "$INSTDIR\help"
  File "${STAGE}\help\*.html"
  SetOutPath "$INSTDIR"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\NameLor.lnk" "$INSTDIR\namelor.exe" "" "$INSTDIR\namelor.ico"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Справка NameLor.lnk" "$INSTDIR\help\contents.html"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Удалить NameLor.lnk" "$INSTDIR\uninstall.exe"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\${PRODUCT}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "NameLor ${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "NameLor"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\namelor.ico"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

!macro AssociateExtension EXT
  ; The former owner of the extension is kept, to be given back on removal.
  ReadRegStr $0 HKLM "Software\Classes\.${EXT}" ""
  ${If} $0 != "${LIST_CLASS}"
    WriteRegStr HKLM "Software\Classes\.${EXT}" "NameLor.Backup" "$0"
  ${EndIf}
  WriteRegStr HKLM "Software\Classes\.${EXT}" "" "${LIST_CLASS}"
!macroend

Section /o "Открывать списки названий (.lab .lam .lap .l17) в NameLor" SecAssoc
  WriteRegStr HKLM "Software\Classes\${LIST_CLASS}" "" "Список названий ЛОРИМ"
  WriteRegStr HKLM "Software\Classes\${LIST_CLASS}\DefaultIcon" "" "$INSTDIR\namelor.ico"
  WriteRegStr HKLM "Software\Classes\${LIST_CLASS}\shell\open\command" "" '"$INSTDIR\namelor.exe" "%1"'
  !insertmacro AssociateExtension lab
  !insertmacro AssociateExtension lam
  !insertmacro AssociateExtension lap
  !insertmacro AssociateExtension l17
  WriteRegDWORD HKLM "Software\${PRODUCT}" "Associations" 1
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "NameLor работает только в 64-разрядной Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ; The Start-menu entries for every user of the machine.
  SetShellVarContext all
  ; /ASSOC chooses the associations beforehand (for a silent install).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ASSOC" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecAssoc}
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "Программа, namelor-cli, справка, справочник Sprav.TXT и примеры списков."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAssoc} "Файлы списков открываются в редакторе NameLor двойным щелчком."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

!macro UnassociateExtension EXT
  ReadRegStr $0 HKLM "Software\Classes\.${EXT}" ""
  ${If} $0 == "${LIST_CLASS}"
    ReadRegStr $1 HKLM "Software\Classes\.${EXT}" "NameLor.Backup"
    ${If} $1 == ""
      DeleteRegKey HKLM "Software\Classes\.${EXT}"
    ${Else}
      WriteRegStr HKLM "Software\Classes\.${EXT}" "" "$1"
      DeleteRegValue HKLM "Software\Classes\.${EXT}" "NameLor.Backup"
    ${EndIf}
  ${EndIf}
!macroend

Section "Uninstall"
  !insertmacro UnassociateExtension lab
  !insertmacro UnassociateExtension lam
  !insertmacro UnassociateExtension lap
  !insertmacro UnassociateExtension l17
  DeleteRegKey HKLM "Software\Classes\${LIST_CLASS}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  Delete "$SMPROGRAMS\${PRODUCT}\NameLor.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Справка NameLor.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Удалить NameLor.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  ; Only what the installer put there; a folder the user filled stays.
  Delete "$INSTDIR\namelor.exe"
  Delete "$INSTDIR\namelor-cli.exe"
  Delete "$INSTDIR\namelor.ico"
  Delete "$INSTDIR\Sprav.TXT"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\sample.lab"
  Delete "$INSTDIR\sample.lam"
  Delete "$INSTDIR\sample.lap"
  Delete "$INSTDIR\sample.l17"
  Delete "$INSTDIR\translations\qtbase_ru.qm"
  RMDir "$INSTDIR\translations"
  Delete "$INSTDIR\help\*.html"
  RMDir "$INSTDIR\help"
  ; The settings record the program keeps in its own folder where it may write there.
  Delete "$INSTDIR\Name.Cfg"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINST_KEY}"
  DeleteRegKey HKLM "Software\${PRODUCT}"
SectionEnd
