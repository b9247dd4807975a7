import QtQuick
import QtQuick.Controls.Basic as B
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Settings

// The settings page of "/mail/settings", pushed over the mail shell: the signed-in account, the
// theme, image privacy with the trusted senders, reading and notifications, the signature, and
// "Sign out". Every control stores its setting at once; there is no Save button. Esc, Alt+Left
// and the back control return to the mailbox.
Rectangle {
    id: screen
    objectName: "settingsScreen"
    color: Theme.zilo.background
    readonly property var settings: Providers.settings.settings
    readonly property bool hasAccount: Providers.auth.hasAccount

    Accessible.role: Accessible.Pane
    Accessible.name: "Settings"

    Keys.onPressed: (event) => {
        const mods = event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)
        if ((mods === Qt.NoModifier && (event.key === Qt.Key_Escape || event.key === Qt.Key_Back))
                || (mods === Qt.AltModifier && event.key === Qt.Key_Left)) {
            Providers.router.pop()
            event.accepted = true
        }
    }
    Component.onCompleted: forceActiveFocus()

    // A control reached by the keyboard is scrolled into view.
    function ensureVisible(item) {
        let inside = item
        while (inside && inside !== content) inside = inside.parent
        if (!inside) return
        const top = item.mapToItem(content, 0, 0).y + content.y
        const bottom = top + item.height
        if (top < scroller.contentY) scroller.contentY = Math.max(0, top - 16)
        else if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height, bottom - scroller.height + 16)
    }
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() { screen.ensureVisible(screen.Window.activeFocusItem) }
    }

    ZiloHeaderBar {
        id: topBar
        objectName: "settingsTopBar"
        width: parent.width
        title: "Settings"
        leading: ZiloIconButton {
            objectName: "settingsBack"
            iconName: "arrow_back"
            toolTipText: "Back"
            onClicked: Providers.router.pop()
        }
    }
    ZiloDivider {
        id: topDivider
        anchors.top: topBar.bottom
        width: parent.width
    }

    Flickable {
        id: scroller
        objectName: "settingsList"
        anchors.top: topDivider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: content.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        B.ScrollBar.vertical: B.ScrollBar {}

        Column {
            id: content
            y: 16
            width: Math.min(640, scroller.width - 32)
            x: (scroller.width - width) / 2

            // ---- Account ----
            Column {
                objectName: "accountSection"
                width: parent.width
                visible: screen.hasAccount
                Section { label: "Account" }
                Rectangle {
                    objectName: "accountBox"
                    width: parent.width
                    height: accountRow.height + 32
                    color: Theme.zilo.surface
                    border.width: 1
                    border.color: Theme.zilo.border
                    radius: 12
                    Row {
                        id: accountRow
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 12
                        ZiloAvatar {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 44
                            initials: AccountText.initials(Providers.auth.accountEmail, Providers.auth.accountDisplayName)
                            address: Providers.auth.accountEmail
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 56
                            ZiloText {
                                objectName: "accountName"
                                width: parent.width
                                text: Providers.auth.accountDisplayName
                                textStyle: Theme.type.titleSmall
                                elide: Text.ElideRight
                            }
                            ZiloText {
                                objectName: "accountEmail"
                                width: parent.width
                                text: Providers.auth.accountEmail
                                textStyle: Theme.type.bodySmall
                                color: Theme.zilo.textMuted
                                elide: Text.ElideRight
                            }
                            Item { width: 1; height: 4 }
                            ZiloText {
                                width: parent.width
                                text: "Signed in with ZILOID"
                                textStyle: Theme.type.bodySmall
                                color: Theme.zilo.textFaint
                            }
                        }
                    }
                }
                Item { width: 1; height: 24 }
            }

            // ---- Appearance ----
            Section { label: "Appearance" }
            Card {
                objectName: "appearanceCard"
                RadioRow {
                    objectName: "themeSystem"
                    label: "System"
                    description: "Follow the device setting"
                    mode: "system"
                    current: screen.settings.themeMode
                }
                RadioRow {
                    objectName: "themeLight"
                    label: "Light"
                    mode: "light"
                    current: screen.settings.themeMode
                }
                RadioRow {
                    objectName: "themeDark"
                    label: "Dark"
                    mode: "dark"
                    current: screen.settings.themeMode
                    isLast: true
                }
            }
            Item { width: 1; height: 24 }

            // ---- Privacy ----
            Section { label: "Privacy" }
            Card {
                objectName: "privacyCard"
                SwitchRow {
                    objectName: "blockImagesRow"
                    title: "Block remote images"
                    description: "Images hosted elsewhere are not loaded until you ask. Loading them tells the sender you opened the message."
                    value: screen.settings.blockRemoteImages
                    isLast: screen.settings.trustedImageSenders.length === 0
                    onChanged: (value) => Providers.settings.setBlockRemoteImages(value)
                }
                Item {
                    id: trustedRow
                    objectName: "trustedSendersRow"
                    visible: screen.settings.trustedImageSenders.length > 0
                    width: parent.width
                    height: visible ? Math.max(56, trustedColumn.height + 16) : 0
                    Column {
                        id: trustedColumn
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 24 - clearButton.width - 8
                        ZiloText {
                            objectName: "trustedSendersTitle"
                            width: parent.width
                            text: SettingsText.trustedSendersTitle(screen.settings.trustedImageSenders.length)
                            textStyle: Theme.type.bodyMedium
                            elide: Text.ElideRight
                        }
                        ZiloText {
                            objectName: "trustedSendersList"
                            width: parent.width
                            text: SettingsText.trustedSendersList(screen.settings.trustedImageSenders)
                            textStyle: Theme.type.bodySmall
                            color: Theme.zilo.textMuted
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    ZiloTextButton {
                        id: clearButton
                        objectName: "trustedSendersClear"
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Clear"
                        Accessible.description: "Stop always showing images from these senders"
                        onClicked: Providers.settings.clearTrustedImageSenders()
                    }
                }
            }
            Item { width: 1; height: 24 }

            // ---- Reading ----
            Section { label: "Reading" }
            Card {
                objectName: "readingCard"
                SwitchRow {
                    objectName: "threadedRow"
                    title: "Group into conversations"
                    description: "Show replies together with the original message."
                    value: screen.settings.threadedView
                    onChanged: (value) => Providers.settings.setThreadedView(value)
                }
                SwitchRow {
                    objectName: "notificationsRow"
                    title: "Notifications"
                    description: "Notify me when new mail arrives."
                    value: screen.settings.notificationsEnabled
                    isLast: true
                    onChanged: (value) => Providers.settings.setNotifications(value)
                }
            }
            Item { width: 1; height: 24 }

            // ---- Signature ----
            Section { label: "Signature" }
            Card {
                objectName: "signatureCard"
                Item {
                    width: parent.width
                    height: signatureScroll.height + 24
                    B.ScrollView {
                        id: signatureScroll
                        x: 12
                        y: 12
                        width: parent.width - 24
                        readonly property real lineHeight: Theme.type.bodyMedium.size * Theme.type.bodyMedium.height * Theme.textScale
                        height: Math.max(2, Math.min(4, signature.lineCount)) * lineHeight + signature.topPadding + signature.bottomPadding
                        clip: true
                        B.TextArea {
                            id: signature
                            objectName: "signatureField"
                            property bool ready: false
                            padding: 0
                            background: null
                            wrapMode: TextEdit.Wrap
                            placeholderText: "Added to the bottom of new messages"
                            placeholderTextColor: Theme.zilo.textFaint
                            color: Theme.zilo.text
                            font: Theme.type.bodyMedium.font
                            selectByMouse: true
                            selectionColor: Theme.withOpacity(Theme.zilo.accent, 0.3)
                            selectedTextColor: Theme.zilo.text
                            Accessible.name: "Signature"
                            Accessible.description: "Added to the bottom of new messages"
                            // The field starts from the stored signature and then keeps its own text;
                            // every edit is stored at once.
                            Component.onCompleted: {
                                text = Providers.settings.settings.signature
                                ready = true
                            }
                            onTextChanged: if (ready) Providers.settings.setSignature(text)
                        }
                    }
                }
            }
            Item { width: 1; height: 32 }

            ZiloOutlinedButton {
                id: signOutButton
                objectName: "settingsSignOut"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Sign out"
                onClicked: Providers.auth.confirmSignOut()
                contentItem: Item {
                    implicitWidth: signOutRow.implicitWidth
                    implicitHeight: signOutRow.implicitHeight
                    Row {
                        id: signOutRow
                        anchors.centerIn: parent
                        spacing: 8
                        ZiloIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "logout"
                            size: 17
                            color: Theme.zilo.danger
                        }
                        ZiloText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: signOutButton.text
                            textStyle: Theme.type.labelLarge
                            color: Theme.zilo.danger
                            Accessible.ignored: true
                        }
                    }
                }
                background: Rectangle {
                    implicitWidth: 64
                    implicitHeight: 36
                    radius: 9
                    color: signOutButton.hovered ? Theme.withOpacity(Theme.zilo.danger, 0.08) : "transparent"
                    border.width: signOutButton.visualFocus ? 1.5 : 1
                    border.color: signOutButton.visualFocus ? Theme.zilo.accent : Theme.withOpacity(Theme.zilo.danger, 0.45)
                }
            }
            Item { width: 1; height: 24 }
            ZiloText {
                objectName: "settingsFooter"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "ZILO Mail · ZILO Corp"
                textStyle: Theme.type.bodySmall
                color: Theme.zilo.textFaint
            }
        }
    }

    // A section's heading: medium label style in `textMuted`, indented 4, with 8 below it.
    component Section: Item {
        property string label: ""
        width: parent ? parent.width : 0
        height: sectionText.implicitHeight + 8
        ZiloText {
            id: sectionText
            x: 4
            text: parent.label
            textStyle: Theme.type.labelMedium
            color: Theme.zilo.textMuted
            Accessible.role: Accessible.Heading
        }
    }

    // Rows stacked in a `surface` box with a 1-pixel `border` edge and corners of 12.
    component Card: Rectangle {
        default property alias rows: rowColumn.data
        width: parent ? parent.width : 0
        height: rowColumn.height
        color: Theme.zilo.surface
        border.width: 1
        border.color: Theme.zilo.border
        radius: 12
        clip: true
        Column {
            id: rowColumn
            width: parent.width
        }
    }

    // A setting that is on or off: the title, its description under it and the switch at the
    // end. The whole row flips the switch (pointer, Space, Enter, a screen reader's action).
    component SwitchRow: ZiloAbstractButton {
        id: row
        property string title: ""
        property string description: ""
        property bool value: false
        property bool isLast: false
        signal changed(bool value)

        function flip() { changed(!value) }
        width: parent ? parent.width : 0
        implicitHeight: Math.max(56, rowText.height + 8 + 16)
        leftPadding: 12
        rightPadding: 12
        topPadding: 4
        bottomPadding: 4
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.CheckBox
        Accessible.name: title
        Accessible.description: description
        Accessible.checkable: true
        Accessible.checked: value
        Accessible.onPressAction: flip()
        Accessible.onToggleAction: flip()
        onClicked: flip()
        Keys.onReturnPressed: flip()
        Keys.onEnterPressed: flip()

        background: Rectangle {
            color: row.hovered ? Theme.withOpacity(Theme.zilo.surfaceMuted, 0.6) : "transparent"
            border.width: row.visualFocus ? 1.5 : 0
            border.color: Theme.zilo.accent
            radius: 10
            Rectangle {
                visible: !row.isLast
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.zilo.border
            }
        }
        contentItem: Item {
            implicitHeight: rowText.height
            Column {
                id: rowText
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - toggle.width - 12
                ZiloText {
                    width: parent.width
                    text: row.title
                    textStyle: Theme.type.bodyMedium
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                ZiloText {
                    width: parent.width
                    text: row.description
                    textStyle: Theme.type.bodySmall
                    color: Theme.zilo.textMuted
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
            }
            ZiloSwitch {
                id: toggle
                objectName: row.objectName + "Switch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: row.value
                focusPolicy: Qt.NoFocus
                // The row is the control; the switch only shows its state.
                enabled: true
                Accessible.ignored: true
                onToggled: { checked = Qt.binding(() => row.value); row.flip() }
            }
        }
    }

    // One theme mode: a radio mark (19), a gap of 12, the label with an optional description.
    component RadioRow: ZiloAbstractButton {
        id: radio
        property string label: ""
        property string description: ""
        property string mode: ""
        property string current: ""
        property bool isLast: false
        readonly property bool selected: mode === current

        function select() { Providers.settings.setThemeMode(mode) }
        width: parent ? parent.width : 0
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        padding: 12
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.RadioButton
        Accessible.name: label
        Accessible.description: description
        Accessible.checkable: true
        Accessible.checked: selected
        Accessible.onPressAction: select()
        onClicked: select()
        Keys.onReturnPressed: select()
        Keys.onEnterPressed: select()

        background: Rectangle {
            color: radio.hovered ? Theme.withOpacity(Theme.zilo.surfaceMuted, 0.6) : "transparent"
            border.width: radio.visualFocus ? 1.5 : 0
            border.color: Theme.zilo.accent
            radius: 10
            Rectangle {
                visible: !radio.isLast
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.zilo.border
            }
        }
        contentItem: Item {
            implicitHeight: Math.max(19, radioText.height)
            Rectangle {
                id: mark
                objectName: radio.objectName + "Mark"
                readonly property bool filled: radio.selected
                anchors.verticalCenter: parent.verticalCenter
                width: 19
                height: 19
                radius: 9.5
                color: "transparent"
                border.width: 2
                border.color: radio.selected ? Theme.zilo.accent : Theme.zilo.textFaint
                Rectangle {
                    anchors.centerIn: parent
                    width: 9
                    height: 9
                    radius: 4.5
                    visible: radio.selected
                    color: Theme.zilo.accent
                }
            }
            Column {
                id: radioText
                anchors.left: mark.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                ZiloText {
                    width: parent.width
                    text: radio.label
                    textStyle: Theme.type.bodyMedium
                    Accessible.ignored: true
                }
                ZiloText {
                    width: parent.width
                    visible: radio.description !== ""
                    text: radio.description
                    textStyle: Theme.type.bodySmall
                    color: Theme.zilo.textMuted
                    Accessible.ignored: true
                }
            }
        }
    }
}
