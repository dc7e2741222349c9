<?php
// The stand-in's backup address with its reply in the content coding gzip.
$output_coding = 'gzip';
require __DIR__ . '/../db_zaloha.php';
