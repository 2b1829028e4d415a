; The Windows installer: the program and its console twin (virlok-updater.com, which a console
; runs for the bare name) with what they load, a Start-menu entry for the desktop program and an
; uninstaller that removes exactly what was installed. scripts/build-windows runs makensis with
;   -DVERSION=... -DSTAGE=<the installed files> -DFILES=<install list> -DREMOVALS=<removal list>
;   -DOUTFILE=<setup.exe>
; The lists are made from the staging folder, so that the uninstaller never removes a file it
; did not put there, whatever folder the user chose. It installs for the whole machine, as an
; administrator, into Program Files or a folder that only administrators may write to.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "virlok-updater"
!define SHORTCUT "$SMPROGRAMS\Вирлок-18 — обновление прошивки.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\Russian.nlf"
Name "Вирлок-18 — обновление прошивки ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Whoever may write into the program's folder decides which libraries and plugins it loads.
; Program Files lets only administrators write, and the folder made in it inherits that; any
; other folder the user chooses is given an access list of its own, inherited by all inside it:
; Administrators and SYSTEM write, Users read and run. A folder that cannot be given it (a file
; system without access lists, a network share) is not installed into. icacls is the system's
; own, by its full path: a bare name would be looked for beside the installer first.
Function ProtectInstallFolder
    StrCmp "$INSTDIR" "$PROGRAMFILES64\${PRODUCT}" protected
    CreateDirectory "$INSTDIR"
    nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX'
    Pop $0
    StrCmp $0 "0" protected
    ; Only when empty: what was in the folder before stays.
    RMDir "$INSTDIR"
    MessageBox MB_ICONSTOP|MB_OK "Папку $INSTDIR не удалось защитить от записи другими пользователями (icacls: $0): программа в неё не установлена. Выберите папку на диске NTFS, например в Program Files." /SD IDOK
    SetErrorLevel 2
    Abort
protected:
FunctionEnd

Section
    SetShellVarContext all
    Call ProtectInstallFolder
    SetOutPath "$INSTDIR"
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\virlok-updater.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Вирлок-18 — обновление прошивки"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\virlok-updater.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "${SHORTCUT}"
    !include "${REMOVALS}"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: a file of the user's own stays, and so does its folder.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
