import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Auth

// The page of "/auth/callback": finishes a sign-in started in the browser from the location's
// query parameters, once, after the first frame, then moves to "/mail" when signed in and to
// "/sign-in" otherwise (whose notice shows why).
Rectangle {
    id: screen
    objectName: "authCallbackScreen"
    property var parameters: ({})
    // The completion is scheduled once per visit.
    property bool scheduled: false

    color: Theme.zilo.background

    Column {
        anchors.centerIn: parent
        ZiloCircularProgress {
            objectName: "callbackProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            size: 22
            strokeWidth: 2
        }
        Item { width: 1; height: 16 }
        ZiloText {
            objectName: "callbackText"
            text: "Finishing sign-in…"
            textStyle: Theme.type.bodyMedium
            color: Theme.zilo.textMuted
        }
    }

    AfterFrame {
        id: firstFrame
        onPassed: Providers.auth.finishWebSignIn(screen.parameters)
    }
    // Moves on only while this page is still the one shown.
    Connections {
        target: Providers.auth
        function onWebSignInFinished(signedIn) {
            if (screen.visible && screen.Window.window) Providers.router.go(signedIn ? "/mail" : "/sign-in")
        }
    }

    Component.onCompleted: {
        if (scheduled) return
        scheduled = true
        firstFrame.schedule()
    }
}
