; The Windows installer: the program and its console twin (virlok-updater.com, which a console
; runs for the bare name) with what they load, a Start-menu entry for the desktop program and an
; uninstaller that removes exactly what was installed. scripts/build-windows runs makensis with
;   -DVERSION=... -DSTAGE=<the installed files> -DFILES=<install list> -DREMOVALS=<removal list>
;   -DOUTFILE=<setup.exe>
; The lists are made from the staging folder, so that the uninstaller never removes a file it
; did not put there, whatever folder the user chose.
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

Section
    SetShellVarContext all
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
