import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Auth

// The page of "/sign-in". Busy while the auth state is signing-in; shows the message of the
// signed-out state in a notice above the button. It never navigates by itself: the router's
// redirect moves to "/mail" once signed in.
Rectangle {
    id: screen
    objectName: "signInScreen"
    readonly property bool busy: Providers.auth.kind === AuthController.SigningIn
    readonly property string message: Providers.auth.kind === AuthController.SignedOut ? Providers.auth.message : ""

    color: Theme.zilo.background

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // The column, at most 380 wide, centred in the page with 24 of space on every side.
        Column {
            id: column
            objectName: "signInColumn"
            width: Math.max(0, Math.min(380, scroller.width - 48))
            x: Math.round((scroller.width - width) / 2)
            y: Math.max(24, Math.round((scroller.height - height) / 2))

            ZiloTileWordmark { objectName: "signInWordmark" }
            Item { width: 1; height: 32 }
            ZiloText {
                objectName: "signInTitle"
                width: column.width
                text: "Sign in to ZILO Mail"
                textStyle: Theme.type.headlineSmall
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { width: 1; height: 8 }
            ZiloText {
                objectName: "signInIntro"
                width: column.width
                text: "ZILO Mail uses your ZILOID account. There is no separate mailbox password to remember."
                textStyle: Theme.type.bodyMedium
                color: Theme.zilo.textMuted
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 24 }

            ZiloNotice {
                objectName: "signInNotice"
                visible: screen.message !== ""
                width: column.width
                message: screen.message
                isError: false
            }
            Item { width: 1; height: 16; visible: screen.message !== "" }

            ZiloFilledButton {
                id: button
                objectName: "signInButton"
                width: column.width
                text: "Continue with ZILOID"
                enabled: !screen.busy
                onClicked: Providers.auth.startSignIn()

                // The label, or while busy a small progress indicator in its place.
                contentItem: Item {
                    implicitWidth: screen.busy ? 18 : label.implicitWidth
                    implicitHeight: screen.busy ? 18 : label.implicitHeight
                    ZiloText {
                        id: label
                        anchors.centerIn: parent
                        visible: !screen.busy
                        text: button.text
                        textStyle: Theme.type.labelLarge
                        color: button.foregroundColor
                    }
                    ZiloCircularProgress {
                        objectName: "signInProgress"
                        anchors.centerIn: parent
                        visible: screen.busy
                        running: screen.busy
                        size: 18
                        strokeWidth: 2
                    }
                }
            }
            Item { width: 1; height: 12 }
            ZiloText {
                objectName: "signInHint"
                width: column.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textStyle: Theme.type.bodySmall
                color: Theme.zilo.textFaint
                text: screen.busy ? "Finish signing in in your browser, then come back."
                                  : "You will be taken to " + Providers.auth.identityHostName + " to authorise ZILO Mail."
            }
        }
    }
}
