import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design

// The design system gallery: one page per group, drawn in the theme chosen by `dark`. The
// gallery program sets `page` and `dark`, waits for popups and tooltips, and saves the window.
Rectangle {
    id: root
    property string page: "controls"
    property bool dark: false
    color: Theme.zilo.background
    width: loader.item ? loader.item.implicitWidth + 48 : 400
    height: loader.item ? loader.item.implicitHeight + 48 : 300

    onDarkChanged: { Theme.mode = dark ? "dark" : "light"; Theme.finishBlend() }
    Component.onCompleted: { Theme.mode = dark ? "dark" : "light"; Theme.finishBlend() }

    // Opens the popups of the page (menus, dialogs, tooltips) once it is in a window.
    function openPopups() { if (loader.item && loader.item.openPopups) loader.item.openPopups() }

    Loader {
        id: loader
        x: 24
        y: 24
        sourceComponent: ({ brand: brandPage, states: statesPage, controls: controlsPage, tokens: tokensPage })[root.page]
    }

    component Caption: ZiloText {
        textStyle: Theme.type.labelMedium
        color: Theme.zilo.textMuted
    }

    Component {
        id: brandPage
        Column {
            spacing: 20
            Caption { text: "ZiloLogo at 30, 48 and 96" }
            Row {
                spacing: 24
                ZiloLogo { size: 30 }
                ZiloLogo { size: 48 }
                ZiloLogo { size: 96 }
            }
            Caption { text: "ZiloWordmark: size 24 (sidebar), size 30 with tagline (narrow header), 120 wide" }
            Row {
                spacing: 32
                ZiloWordmark { size: 24 }
                ZiloWordmark { size: 30; showTagline: true }
                Rectangle {
                    width: 120; height: 40
                    color: Theme.zilo.surface
                    border.color: Theme.zilo.border
                    ZiloWordmark { x: 8; width: 104; anchors.verticalCenter: parent.verticalCenter; size: 24 }
                }
            }
            Caption { text: "Sign-in wordmark" }
            ZiloTileWordmark {}
            Caption { text: "ZiloPromoCard (248 wide, on the sidebar background)" }
            Rectangle {
                width: 280; height: 220
                color: Theme.zilo.background
                ZiloPromoCard { x: 16; y: 16; width: 248 }
            }
        }
    }

    Component {
        id: statesPage
        Column {
            spacing: 16
            Row {
                spacing: 16
                ZiloCard {
                    width: 360; height: 240
                    ZiloEmptyState {
                        anchors.fill: parent
                        icon: "drafts"
                        title: "No message selected"
                        message: "Pick a message from the list to read it here."
                    }
                }
                ZiloCard {
                    width: 360; height: 240
                    ZiloEmptyState {
                        anchors.fill: parent
                        icon: "inbox"
                        title: "Nothing here"
                        message: "New mail will appear here as it arrives."
                    }
                }
                ZiloCard {
                    width: 360; height: 240
                    ZiloEmptyState {
                        anchors.fill: parent
                        icon: "search_off"
                        title: "No matches"
                        message: "Nothing matches \u201cquarterly report\u201d. Try other words or fewer filters."
                    }
                }
            }
            Row {
                spacing: 16
                ZiloCard {
                    width: 360; height: 240
                    ZiloErrorState {
                        anchors.fill: parent
                        message: "Can't reach the mail service. Check your connection and try again."
                    }
                }
                ZiloCard {
                    width: 736; height: 240
                    clip: true
                    ZiloListSkeleton { width: parent.width; rows: 5; pulse: 0.5 }
                }
            }
            Caption { text: "ZiloAvatar at 32, 36, 40 and 44" }
            Row {
                spacing: 12
                Repeater {
                    model: [["AL", "ada@lovelace.example"], ["GH", "grace@hopper.example"],
                            ["AT", "alan@turing.example"], ["KJ", "katherine@johnson.example"],
                            ["?", ""], ["M", "m@example.com"], ["LT", "linus@kernel.example"],
                            ["BK", "barbara@liskov.example"]]
                    ZiloAvatar {
                        required property var modelData
                        required property int index
                        anchors.verticalCenter: parent.verticalCenter
                        initials: modelData[0]
                        address: modelData[1]
                        size: [32, 36, 40, 44][index % 4]
                    }
                }
            }
            Caption { text: "Notices (warning, error) and a coming-soon control with its tooltip" }
            Row {
                spacing: 16
                ZiloNotice { width: 360; message: "Your session expired. Sign in again." }
                ZiloNotice { width: 360; isError: true; message: "Sign-in failed: the browser did not return in time." }
                ZiloComingSoon {
                    id: soon
                    feature: "Labels"
                    ZiloIconButton { iconName: "add"; enabled: false; toolTipText: "Add label" }
                }
            }
            Item { width: 1; height: 24 }
            function openPopups() {
                for (let i = 0; i < soon.data.length; ++i)
                    if (soon.data[i].objectName === "comingSoonToolTip") soon.data[i].visible = true
            }
        }
    }

    Component {
        id: controlsPage
        Column {
            id: controls
            spacing: 16
            ZiloCard {
                width: 760; height: 57
                ZiloHeaderBar {
                    width: parent.width - 2; x: 1; y: 1
                    title: "Inbox"
                    leading: ZiloIconButton { iconName: "menu"; toolTipText: "Menu" }
                    ZiloIconButton { iconName: "search"; toolTipText: "Search" }
                    ZiloIconButton { iconName: "settings"; toolTipText: "Settings" }
                }
            }
            Caption { text: "Buttons: enabled, disabled" }
            Row {
                spacing: 12
                ZiloFilledButton { text: "Send" ; iconName: "send" }
                ZiloFilledButton { text: "Send"; enabled: false }
                ZiloTextButton { text: "Show images" }
                ZiloTextButton { text: "Show images"; enabled: false }
                ZiloOutlinedButton { text: "Try again"; iconName: "refresh" }
                ZiloOutlinedButton { text: "Cancel"; enabled: false }
                ZiloIconButton { iconName: "archive" }
                ZiloIconButton { iconName: "delete" }
                ZiloIconButton { iconName: "star"; enabled: false }
            }
            Caption { text: "Text fields: hint, label, focused, error" }
            Row {
                spacing: 12
                ZiloTextField { width: 200; placeholderText: "Search mail" }
                ZiloTextField { width: 200; label: "Subject" }
                ZiloTextField { id: focused; width: 200; label: "To"; text: "ada@lovelace.example" }
                ZiloTextField { width: 200; label: "Cc"; text: "not an address"; error: true }
            }
            Caption { text: "Check boxes, radio buttons and switches" }
            Row {
                spacing: 16
                ZiloCheckBox { text: "Has attachments" }
                ZiloCheckBox { text: "Unread"; checked: true }
                ZiloRadioButton { text: "System" }
                ZiloRadioButton { text: "Dark"; checked: true }
                ZiloSwitch { text: "Group into conversations"; checked: true }
                ZiloSwitch { text: "Notifications" }
            }
            Caption { text: "Card and divider" }
            ZiloCard {
                width: 360
                Column {
                    width: 360
                    ZiloText { text: "Card title"; textStyle: Theme.type.titleMedium; padding: 16 }
                    ZiloDivider { width: parent.width }
                    ZiloText { text: "Body text in bodyMedium on surface."; padding: 16 }
                }
            }
            Caption { text: "Progress: circular, linear (determinate 40 %, indeterminate)" }
            Row {
                spacing: 24
                ZiloCircularProgress { value: 0.65 }
                ZiloCircularProgress { size: 24; strokeWidth: 3; value: 0.3 }
                Column {
                    spacing: 16
                    anchors.verticalCenter: parent.verticalCenter
                    ZiloLinearProgress { width: 240; value: 0.4 }
                    ZiloLinearProgress { width: 240; indeterminate: true }
                }
            }
            Caption { text: "Floating notice" }
            Row {
                spacing: 16
                ZiloSnackBar { message: "Message sent." }
                ZiloSnackBar { message: "Moved to Trash."; actionText: "Undo" }
            }
            Caption { text: "Popup menu (min width 220), dialog and tooltip" }
            Item {
                width: 760; height: 280
                ZiloIconButton {
                    id: menuButton
                    iconName: "more_vert"
                    toolTipText: "More actions"
                    ZiloMenu {
                        id: menu
                        y: parent.height + 4
                        ZiloMenuItem { text: "Reply"; iconName: "reply" }
                        ZiloMenuItem { text: "Forward"; iconName: "forward" }
                        ZiloMenuItem { text: "Mark as unread"; iconName: "mark_unread" }
                        ZiloMenuItem { text: "Sign out"; iconName: "logout"; textColor: Theme.zilo.danger }
                    }
                }
                ZiloIconButton {
                    id: tipButton
                    x: 520; y: 230
                    iconName: "archive"
                    toolTipText: "Archive"
                }
            }
            function openPopups() {
                menu.open()
                menu.currentIndex = 1
                dialog.open()
                focused.forceActiveFocus()
                for (let i = 0; i < tipButton.data.length; ++i)
                    if (tipButton.data[i] instanceof B.ToolTip) tipButton.data[i].visible = true
            }
            ZiloDialog {
                id: dialog
                anchors.centerIn: undefined
                x: 380; y: 640
                parent: controls
                title: "Sign out?"
                width: 380
                modal: false
                ZiloText {
                    width: 332
                    text: "You will need to sign in again to read your mail on this device."
                    wrapMode: Text.Wrap
                    color: Theme.zilo.textMuted
                }
                actions: [
                    ZiloTextButton { text: "Cancel" },
                    ZiloFilledButton { text: "Sign out" }
                ]
            }
        }
    }

    Component {
        id: tokensPage
        Row {
            spacing: 32
            Column {
            spacing: 16
            Grid {
                columns: 3
                spacing: 8
                Repeater {
                    model: ["background", "surface", "surfaceRaised", "surfaceMuted", "selection", "border",
                            "borderStrong", "text", "textMuted", "textFaint", "accent", "accentHover",
                            "onAccent", "danger", "success", "warning", "unread", "star"]
                    Row {
                        required property string modelData
                        spacing: 8
                        Rectangle {
                            width: 40; height: 28; radius: 6
                            color: Theme.zilo[modelData]
                            border.color: Theme.zilo.border
                        }
                        ZiloText {
                            width: 110
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData
                            textStyle: Theme.type.bodySmall
                        }
                    }
                }
            }
            Caption { text: "A panel with the panel shadow (none on the dark theme)" }
            Item {
                width: 480; height: 200
                ZiloPanelShadow {
                    anchors.fill: panel
                    anchors.margins: -inset
                    radius: 12
                    shadows: Theme.panelShadow
                }
                Rectangle {
                    id: panel
                    x: 24; y: 16; width: 420; height: 150
                    radius: 12
                    color: Theme.zilo.surface
                    border.color: Theme.zilo.border
                    ZiloText { x: 16; y: 16; text: "Panel"; textStyle: Theme.type.titleMedium }
                }
            }
            }
            Column {
                spacing: 6
                Repeater {
                    model: ["displaySmall", "headlineMedium", "headlineSmall", "titleLarge", "titleMedium",
                            "titleSmall", "bodyLarge", "bodyMedium", "bodySmall", "labelLarge", "labelMedium",
                            "labelSmall"]
                    ZiloText {
                        required property string modelData
                        text: modelData + " \u2014 A calmer inbox"
                        textStyle: Theme.type[modelData]
                    }
                }
                Caption { text: "Icons" }
                Flow {
                    width: 420
                    spacing: 10
                    Repeater {
                        model: Object.keys(ZiloIconPaths.paths)
                        ZiloIcon {
                            required property string modelData
                            name: modelData
                            size: 24
                            color: Theme.zilo.text
                        }
                    }
                }
            }
        }
    }
}
