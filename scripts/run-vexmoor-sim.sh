#!/usr/bin/env bash
# Will start Vexmoor from build/bin-sim/ in a window with one simulated capture device plugged in.
echo "Vexmoor is not built yet: this command will build it and start it with a simulated capture device."
exit 1
