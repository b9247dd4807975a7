# Sourced by the benchmark scripts: the Qt Quick scene graph backend to measure, from BACKEND.
#   BACKEND=default   what zilo_mail chooses by itself (the default; QT_QUICK_BACKEND unset)
#   BACKEND=software  Qt Quick's software adaptation (QT_QUICK_BACKEND=software)
#   BACKEND=rhi       Qt's GPU path, OpenGL (llvmpipe where there is no GPU) (QT_QUICK_BACKEND=rhi)
BACKEND=${BACKEND:-default}
case $BACKEND in
  default) unset QT_QUICK_BACKEND QMLSCENE_DEVICE ;;
  software|rhi) export QT_QUICK_BACKEND=$BACKEND ;;
  *) echo "BACKEND must be default, software or rhi" >&2; exit 2 ;;
esac
