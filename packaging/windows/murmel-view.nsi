; The Windows installer, made by scripts/package-windows.sh with Debian's makensis:
;   makensis -DMURMEL_VERSION=0.3.0 -DMURMEL_FILES=files.nsh -DMURMEL_OUTFILE=setup.exe
;            -DMURMEL_SIZE_KB=n -DMURMEL_HAVE_VIEWER=0|1 -DMURMEL_LICENSE=LICENSE.txt murmel-view.nsi
; files.nsh lists every file of the package (MurmelInstallFiles) and how to remove exactly those
; again (MurmelUninstallFiles), so the uninstaller never removes what a user put beside them.
;
; Installed for every user: the programs in Program Files, a Start-menu folder, the uninstall
; entry of Settings > Apps. Whether the packet driver is present is told at the end: in a
; message box, or in silent mode (/S) only in install.log in the installation folder.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include "${MURMEL_FILES}"

!define MURMEL_NAME "Murmel View"
!define MURMEL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MurmelView"
!define MURMEL_MENU "$SMPROGRAMS\${MURMEL_NAME}"
; The viewer writes its placement file beside itself when that folder is writable.
!define MURMEL_VIEWER_INI "murmel-view.INI"

Name "${MURMEL_NAME} ${MURMEL_VERSION}"
OutFile "${MURMEL_OUTFILE}"
InstallDir "$PROGRAMFILES64\${MURMEL_NAME}"
BrandingText "${MURMEL_NAME} ${MURMEL_VERSION}"

VIProductVersion "${MURMEL_VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${MURMEL_NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${MURMEL_VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${MURMEL_VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${MURMEL_NAME} ${MURMEL_VERSION} setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "MIT License, The Murmel View developers"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${MURMEL_LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!if ${MURMEL_HAVE_VIEWER} == 1
  !define MUI_FINISHPAGE_RUN "$INSTDIR\murmel-view.exe"
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one used where the system's is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Korean"

LangString DriverFound ${LANG_ENGLISH} "Packet driver: Npcap found (System32\Npcap\wpcap.dll)."
LangString DriverFound ${LANG_KOREAN} "패킷 드라이버: Npcap이 있습니다 (System32\Npcap\wpcap.dll)."
LangString DriverMissing ${LANG_ENGLISH} "Packet driver: Npcap is not installed (no System32\Npcap\wpcap.dll). Capture files open without it; to capture from an adapter, install Npcap from https://npcap.com."
LangString DriverMissing ${LANG_KOREAN} "패킷 드라이버: Npcap이 설치되어 있지 않습니다 (System32\Npcap\wpcap.dll 없음). 캡처 파일은 없이도 열립니다. 어댑터에서 캡처하려면 https://npcap.com 에서 Npcap을 설치하십시오."

Var DriverText

Section "Install"
  SetShellVarContext all
  !insertmacro MurmelInstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Start menu: the viewer, and a console in the installation folder for the command-line tools.
  CreateDirectory "${MURMEL_MENU}"
  SetOutPath "$INSTDIR"
!if ${MURMEL_HAVE_VIEWER} == 1
  CreateShortcut "${MURMEL_MENU}\${MURMEL_NAME}.lnk" "$INSTDIR\murmel-view.exe"
!endif
  CreateShortcut "${MURMEL_MENU}\${MURMEL_NAME} command line.lnk" "$SYSDIR\cmd.exe" \
    "/k murmel-dump.exe --help"

  WriteRegStr HKLM "${MURMEL_KEY}" "DisplayName" "${MURMEL_NAME}"
  WriteRegStr HKLM "${MURMEL_KEY}" "DisplayVersion" "${MURMEL_VERSION}"
  WriteRegStr HKLM "${MURMEL_KEY}" "Publisher" "The Murmel View developers"
  WriteRegStr HKLM "${MURMEL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${MURMEL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${MURMEL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!if ${MURMEL_HAVE_VIEWER} == 1
  WriteRegStr HKLM "${MURMEL_KEY}" "DisplayIcon" "$INSTDIR\murmel-view.exe"
!endif
  WriteRegDWORD HKLM "${MURMEL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${MURMEL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${MURMEL_KEY}" "EstimatedSize" ${MURMEL_SIZE_KB}

  ; Only the driver's own folder counts: wine, for one, keeps a wpcap.dll of its own in System32.
  ${If} ${FileExists} "$SYSDIR\Npcap\wpcap.dll"
    StrCpy $DriverText "$(DriverFound)"
  ${Else}
    StrCpy $DriverText "$(DriverMissing)"
  ${EndIf}
  DetailPrint "$DriverText"
  FileOpen $0 "$INSTDIR\install.log" w
  FileWriteUTF16LE /BOM $0 "${MURMEL_NAME} ${MURMEL_VERSION}$\r$\n"
  FileWriteUTF16LE $0 "Installed in: $INSTDIR$\r$\n"
  FileWriteUTF16LE $0 "$DriverText$\r$\n"
  FileClose $0
  ; /SD: no box in silent mode, where install.log is the only word.
  MessageBox MB_OK|MB_ICONINFORMATION "$DriverText" /SD IDOK
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro MurmelUninstallFiles
  Delete "$INSTDIR\${MURMEL_VIEWER_INI}"
  Delete "$INSTDIR\install.log"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: what a user put into the folder stays, and the folder with it.
  RMDir "$INSTDIR"
  Delete "${MURMEL_MENU}\${MURMEL_NAME}.lnk"
  Delete "${MURMEL_MENU}\${MURMEL_NAME} command line.lnk"
  RMDir "${MURMEL_MENU}"
  DeleteRegKey HKLM "${MURMEL_KEY}"
SectionEnd
