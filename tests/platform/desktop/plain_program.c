/* Built without the version note. */
int main(void) {
    return 0;
}
