; The Windows installer: Vellumor.exe and its licence notes under
; %ProgramFiles%\Vellumor, a Start-menu entry, and an uninstaller that
; Windows lists under its installed programs.
; makensis -DVERSION=1.7 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe>
; A 64-bit installer: it runs where the program runs, and under wine64.
Target amd64-unicode
!include "MUI2.nsh"

!ifndef VERSION
  !error "VERSION is needed"
!endif
!ifndef STAGE
  !error "STAGE is needed"
!endif
!ifndef OUTFILE
  !error "OUTFILE is needed"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vellumor"

Name "Vellumor ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vellumor"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestDPIAware true

!define MUI_FINISHPAGE_RUN "$INSTDIR\Vellumor.exe"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licences\NOTICE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Vellumor"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\Vellumor.exe"
  SetOutPath "$INSTDIR\licences"
  File /r "${STAGE}\licences\*.*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Vellumor.lnk" "$INSTDIR\Vellumor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vellumor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brenwick"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Vellumor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The settings an installed copy keeps are the user's (in %APPDATA%), and
; stay when the program goes.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Vellumor.lnk"
  Delete "$INSTDIR\Vellumor.exe"
  RMDir /r "$INSTDIR\licences"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
