; The Vantorel installer (NSIS 3, Unicode). Built by tools/release:
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.8.2 -DCLIENT_EXE=vantorel.exe
;            -DICON=vantorel.ico -DOUTFILE=Vantorel-Setup-0.8.2.exe installer.nsi
;
; Installs for the current user only, without administrator rights, to
; %LOCALAPPDATA%\Programs\Vantorel: the client keeps its settings file and
; launch log beside its executable, so the folder must be the player's own.
;
; Command line (besides NSIS's own /S and /D=folder):
;   /UPDATE  install over the existing installation (its folder from the
;            Uninstall key), without touching the desktop shortcut choice.
;            A running client cannot be overwritten but can be renamed: its
;            executable is moved aside to vantorel.exe.old, which the new
;            client removes when it starts.
; Exit code 0 only when the new files are in place; 2 when they are not.

; A 64-bit installer for the 64-bit client (and it runs where only 64-bit
; Windows programs can, such as a 64-bit-only Wine).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
; Installed files get the time of installation, not the build's: the same
; inputs give the same installer bytes.
SetDateSave off
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!macro Require SYMBOL
  !ifndef ${SYMBOL}
    !error "${SYMBOL} must be defined (see tools/release)"
  !endif
!macroend
!insertmacro Require VERSION
!insertmacro Require CLIENT_EXE
!insertmacro Require ICON
!insertmacro Require OUTFILE

!define PRODUCT "Vantorel"
!define PUBLISHER "Vantorel"
!define EXE "vantorel.exe"
!define LEFTOVER "vantorel.exe.old"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantorel"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "启动 ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Var Updating

; Stops with exit code 2 and the reason (a message box unless silent).
!macro Fail TEXT
  SetErrorLevel 2
  MessageBox MB_ICONSTOP|MB_OK "${TEXT}" /SD IDOK
  Abort
!macroend

Section "${PRODUCT}（必需）" SectionClient
  SectionIn RO
  SetOutPath "$INSTDIR"

  ; A leftover of the previous update, unless that client still runs.
  Delete "$INSTDIR\${LEFTOVER}"
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    ClearErrors
    Delete "$INSTDIR\${EXE}"
    ${If} ${Errors}
      ; The client is running: Windows lets its file be renamed, not replaced.
      ClearErrors
      Rename "$INSTDIR\${EXE}" "$INSTDIR\${LEFTOVER}"
      ${If} ${Errors}
        !insertmacro Fail "无法替换正在运行的 ${EXE}，请关闭所有 ${PRODUCT} 窗口后重试。"
      ${EndIf}
    ${EndIf}
  ${EndIf}

  ClearErrors
  SetOverwrite try
  File "/oname=${EXE}" "${CLIENT_EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    !insertmacro Fail "无法写入安装文件夹 $INSTDIR。"
  ${EndIf}

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SectionClient} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "桌面快捷方式" SectionDesktop
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
SectionEnd

Function .onInit
  StrCpy $Updating 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $Updating 1
    ; An update goes where the installed client is, whatever /D= says.
    ReadRegStr $2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $2 != ""
      StrCpy $INSTDIR $2
    ${EndIf}
    ; The player's choice about the desktop shortcut stays as it is.
    !insertmacro UnselectSection ${SectionDesktop}
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionClient} "${PRODUCT} 对战平台客户端。"
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} "在桌面上放一个 ${PRODUCT} 快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Removes what the installer put there; the player's settings file
; (vantorel.settings.json) and launch log (vantorel-launch.log) stay, and so
; does the folder while they are in it.
Section "Uninstall"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${LEFTOVER}"
  ; The client's font caches are rebuilt at will; the player's settings and
  ; launch log stay.
  Delete "$INSTDIR\vantorel.fonts.cache"
  Delete "$INSTDIR\vantorel.fonts.cache.common"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
