#!/bin/sh
# QUILLET.OCX exports exactly the four COM entry points, undecorated, and imports only DLLs that
# every Windows installation has.  usage: check_exports.sh OBJDUMP QUILLET.OCX
set -eu
dump=$("$1" -p "$2")

exports=$(printf '%s\n' "$dump" | awk '
  /\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && /^[[:space:]]*$/ { inside = 0 }
  inside && /\[ *[0-9]+\]/ { print $NF }' | sort | tr '\n' ' ')
wanted="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer "
if [ "$exports" != "$wanted" ]; then
  echo "exports: got '$exports', wanted '$wanted'"
  exit 1
fi

system="advapi32.dll comctl32.dll crypt32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll user32.dll ws2_32.dll"
status=0
for dll in $(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
  case " $system " in
    *" $dll "*) ;;
    *) echo "imports a DLL that is not part of Windows: $dll"; status=1 ;;
  esac
done
exit $status
