import ZiloMail.Design

// The icon button of the design system (see ZiloButton).
ZiloButton {
    kind: "icon"
}
