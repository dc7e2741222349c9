<?php
// The stand-in's poll address with its reply in the content coding gzip.
$output_coding = 'gzip';
require __DIR__ . '/../servis.php';
