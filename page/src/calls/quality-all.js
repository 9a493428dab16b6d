// Loads this part of the calls; filled in as it is built.
