"""Cross-check of linked-file records with psd-tools: reads a block of records (the body of "lnk2") and
prints each record's fields, then whether psd-tools writes the same bytes back."""
import io
import sys

from psd_tools.psd.linked_layer import LinkedLayers

data = open(sys.argv[1], "rb").read()
block = LinkedLayers.read(io.BytesIO(data))
for item in block:
    print(item.kind.value.decode(), item.version, item.uuid, item.filename.rstrip("\x00"),
          item.filetype.decode("latin-1"), item.creator.decode(), item.data.hex(), repr(item.child_id),
          item.mod_time, item.lock_state)
out = io.BytesIO()
block.write(out)
print("same bytes", out.getvalue() == data)
