import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail

// The page of "/" while the stored session is examined: a small circular progress indicator in
// the centre. Once signed in, and once its own first frame is on screen, it moves on to "/mail";
// signed-out users are taken to "/sign-in" by the router's redirect.
Rectangle {
    id: splash
    objectName: "splash"
    color: Theme.zilo.background

    // The splash's first frame is on screen.
    property bool seen: false
    function moveOnWhenSignedIn() {
        if (seen && Providers.auth.kind === AuthController.SignedIn) Providers.router.go("/mail")
    }

    AfterFrame {
        id: firstFrame
        onPassed: {
            splash.seen = true
            splash.moveOnWhenSignedIn()
        }
    }

    ZiloCircularProgress {
        objectName: "splashProgress"
        anchors.centerIn: parent
        size: 24
        strokeWidth: 2
    }

    Connections {
        target: Providers.auth
        function onStateChanged() { splash.moveOnWhenSignedIn() }
    }
    Component.onCompleted: firstFrame.schedule()
}
