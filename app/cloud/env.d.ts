// The two cloud settings that vite.config.ts fixes at build time.
interface ImportMetaEnv {
  readonly CLOUD_URL?: string;
  readonly CLOUD_PUBLIC_KEY?: string;
}
