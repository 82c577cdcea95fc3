# One call of the analysis layer from R: read a spectrum file, search it
# with the default options, print the width and the peaks, as
# examples/c/find_peaks.c does. R's .C() takes no structs, so a few lines of
# C glue (morvelt_glue.c) sit between; build them once with
#   PKG_CPPFLAGS=-I<prefix>/include PKG_LIBS="-L<prefix>/lib -lmorvelt_analysis" \
#     R CMD SHLIB -o morvelt_glue.so morvelt_glue.c
#   Rscript find_peaks.R [FILE] [GLUE]
args <- commandArgs(trailingOnly = TRUE)
path <- if (length(args) >= 1) args[1] else "hpge_example.txt"
glue <- if (length(args) >= 2) args[2] else "morvelt_glue.so"
dyn.load(glue)

capacity <- 10000L
out <- .C("morvelt_r_find_peaks", path = as.character(path), capacity = capacity, count = 0L,
          channel = integer(capacity), position = double(capacity), area = double(capacity),
          area_sd = double(capacity), significance = double(capacity), width = "",
          message = "", status = 0L)
if (out$status != 0L) {
  message("find_peaks.R: ", out$message)
  quit(status = 1)
}
cat("width: ", out$width, "\n", sep = "")
cat(out$count, " peaks\n", sep = "")
for (i in seq_len(min(out$count, capacity))) {
  cat(sprintf("%d %.3f %.1f %.1f %.2f\n", out$channel[i], out$position[i], out$area[i],
              out$area_sd[i], out$significance[i]))
}
