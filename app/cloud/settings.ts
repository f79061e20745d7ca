/** Where the cloud lives, fixed when the program is built. Either one empty means local mode only. */
export interface CloudSettings {
  url: string;
  publicKey: string;
}

export const builtInCloudSettings: CloudSettings = {
  url: import.meta.env.CLOUD_URL ?? "",
  publicKey: import.meta.env.CLOUD_PUBLIC_KEY ?? "",
};
