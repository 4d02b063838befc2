; The suite's installer: puts the run directory in place, makes the shortcuts and registers
; an uninstaller that takes away what was put there and what the programs made, and nothing
; else of the folder.
;   makensis -DARCH=x86|amd64 -DRUN_DIR=<run directory> -DICON=<vexora.ico> -DOUT_FILE=<installer> vexora.nsi
Unicode true
!include "MUI2.nsh"

!define PRODUCT "Vexora网视"
!define VERSION "5.6"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexora"

!if "${ARCH}" == "amd64"
  Target amd64-unicode
  InstallDir "$PROGRAMFILES64\Vexora"
!else
  Target x86-unicode
  InstallDir "$PROGRAMFILES\Vexora"
!endif

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"
SetCompressor /SOLID lzma
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "5.6.0.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Vexora"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vexora.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; For every user of the machine: the shortcuts go where all users see them.
Section
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${RUN_DIR}/vexora.exe"
  File "${RUN_DIR}/update.exe"
  File "${RUN_DIR}/powoff.exe"
  File "${RUN_DIR}/更新日志.txt"
  SetOutPath "$INSTDIR\sk"
  File "${RUN_DIR}/sk/mb.ht"
  File "${RUN_DIR}/sk/tv.vx"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninst.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\vexora.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\定时关机.lnk" "$INSTDIR\powoff.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\卸载${PRODUCT}.lnk" "$INSTDIR\uninst.exe"
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\vexora.exe"
  CreateShortCut "$DESKTOP\定时关机.lnk" "$INSTDIR\powoff.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vexora.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninst.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Named files only: whatever else the user keeps in the folder stays, and so does the
; folder then.
Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\vexora.exe"
  Delete "$INSTDIR\update.exe"
  Delete "$INSTDIR\powoff.exe"
  Delete "$INSTDIR\更新日志.txt"
  Delete "$INSTDIR\sk\mb.ht"
  Delete "$INSTDIR\sk\tv.vx"
  ; What the programs make: the viewer's settings and ad list, programs an update set aside,
  ; and the update's journal and its record of what it set aside.
  Delete "$INSTDIR\conver.ini"
  Delete "$INSTDIR\ad.vxtxt"
  Delete "$INSTDIR\vexora.exe.vxold"
  Delete "$INSTDIR\update.exe.vxold"
  Delete "$INSTDIR\powoff.exe.vxold"
  Delete "$INSTDIR\update.vxjournal"
  Delete "$INSTDIR\update.vxaside"
  Delete "$INSTDIR\update.vxaside.tmp"
  Delete "$INSTDIR\uninst.exe"
  RMDir "$INSTDIR\sk"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\定时关机.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\卸载${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$DESKTOP\定时关机.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
