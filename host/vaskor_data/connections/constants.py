"""Reserved field names of lakehouse records.

Every lakehouse table has the columns ``PRIMARY_PARTITION_KEY`` (the object
id) and ``SECONDARY_PARTITION_KEY`` (the object version, chosen by the data
layer when the caller leaves it out). A record carries its metadata, a JSON
object, under ``METADATA_KEY``; query rows give it back under the same key.
"""

METADATA_KEY = "_metadata"
PRIMARY_PARTITION_KEY = "_pk"
SECONDARY_PARTITION_KEY = "_sk"
